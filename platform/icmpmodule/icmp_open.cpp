#include "platform/icmpmodule/icmp_open.h"

#include "platform/core/raw_capability.h"
#include "platform/core/raw_sockets.h"
#include "platform/icmpmodule/raw_socket_pool.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace nkicmp {

namespace {

// A handle opened while every lent socket is in use waits this long for one to come back: the
// handle of a worker that is ending.
constexpr std::chrono::milliseconds kPoolWait{3000};

RawSocketPool& poolOf(int family)
{
    return family == AF_INET6 ? RawSocketPool::instance6() : RawSocketPool::instance();
}

} // namespace

platform::UniqueFd OpenIcmpDatagram(int family, std::uint16_t& id)
{
    platform::UniqueFd fd(socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, platform::IcmpProtocolOf(family)));
    if (!fd.valid())
        return fd;
    sockaddr_storage local{};
    local.ss_family = sa_family_t(family);
    const socklen_t size = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    socklen_t length = size;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), size) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        const int error = errno;
        fd.reset();
        errno = error;
        return fd;
    }
    // The identifier sits where a port would, in both families' records.
    id = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(local).sin_port);
    return fd;
}

platform::UniqueFd OpenIcmpRaw(int family, bool& lent)
{
    lent = poolOf(family).handedOver();
    if (lent)
        return poolOf(family).borrow(kPoolWait);
    const platform::RawCapabilityRaised raised;
    return platform::UniqueFd(socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, platform::IcmpProtocolOf(family)));
}

void GiveBackIcmpRaw(int family, platform::UniqueFd fd) { poolOf(family).giveBack(std::move(fd)); }

std::uint16_t NextRawId()
{
    static std::atomic<std::uint16_t> counter{std::uint16_t(getpid() * 7919)};
    return counter.fetch_add(1);
}

} // namespace nkicmp
