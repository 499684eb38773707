/*
 * Keeps idle raw sockets in a mutex-guarded list, one pool per address family: adopt fills it,
 * borrow moves a socket out, and giveBack silences, empties and returns it, waking one waiting
 * borrower.
 */
#include "platform/icmpmodule/raw_socket_pool.h"

#include "platform/core/raw_sockets.h"

#include <cerrno>

namespace nkicmp {

RawSocketPool& RawSocketPool::instance()
{
    static auto* pool = new RawSocketPool;
    return *pool;
}

RawSocketPool& RawSocketPool::instance6()
{
    static auto* pool = new RawSocketPool;
    return *pool;
}

void RawSocketPool::adopt(const int* fds, int count)
{
    const std::lock_guard lock(mutex_);
    for (int i = 0; fds && i < count; ++i)
        idle_.emplace_back(fds[i]);
    handedOver_ = handedOver_ || count > 0;
    returned_.notify_all();
}

bool RawSocketPool::handedOver() const
{
    const std::lock_guard lock(mutex_);
    return handedOver_;
}

platform::UniqueFd RawSocketPool::borrow(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    if (!returned_.wait_for(lock, wait, [this] { return !idle_.empty(); })) {
        errno = EMFILE;
        return {};
    }
    platform::UniqueFd fd = std::move(idle_.back());
    idle_.pop_back();
    return fd;
}

void RawSocketPool::giveBack(platform::UniqueFd fd)
{
    // Silencing comes before the drain, so that nothing new queues up behind it. Both run outside
    // the lock, as the socket is not yet in the idle list.
    platform::SilenceRawSocket(fd.get());
    // What the last borrower's filter let in before the silence; the next one drains again anyway.
    char byte;
    // One byte is enough: each recv discards the rest of its packet.
    while (recv(fd.get(), &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
    }
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(fd));
    returned_.notify_one();
}

} // namespace nkicmp
