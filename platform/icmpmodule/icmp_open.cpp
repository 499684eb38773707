#include "platform/icmpmodule/icmp_open.h"

#include "platform/core/raw_capability.h"
#include "platform/core/raw_sockets.h"
#include "platform/icmpmodule/raw_socket_pool.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

platform::UniqueFd OpenIcmpDatagram(int family, std::uint16_t& id, const sockaddr* source, socklen_t sourceSize)
{
    platform::UniqueFd fd(socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, platform::IcmpProtocolOf(family)));
    if (!fd.valid())
        return fd;
    sockaddr_storage local{};
    const socklen_t size = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (source && sourceSize == size)
        std::memcpy(&local, source, size);
    local.ss_family = sa_family_t(family);
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0; // the same place in both families: the kernel chooses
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

void FilterRawByIdentifier(int fd, int family, std::uint16_t id)
{
    // An IPv4 raw socket's filter sees the IP header first; an IPv6 one the ICMPv6 message.
    const bool v6 = family == AF_INET6;
    sock_filter code[] = {
        BPF_STMT(v6 ? BPF_LDX | BPF_IMM : BPF_LDX | BPF_B | BPF_MSH, 0), // X := header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                                          // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 3, 0),                                  // ours: accept
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                                          // type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, v6 ? 129U : 0U, 0, 1), // echo reply of the family
        BPF_STMT(BPF_RET | BPF_K, 0), // someone else's reply
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
    };
    sock_fprog program{std::uint16_t(sizeof code / sizeof code[0]), code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

std::uint16_t NextRawId()
{
    static std::atomic<std::uint16_t> counter{std::uint16_t(getpid() * 7919)};
    return counter.fetch_add(1);
}

} // namespace nkicmp
