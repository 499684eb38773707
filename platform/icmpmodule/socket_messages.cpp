#include "platform/icmpmodule/socket_messages.h"

#include <chrono>
#include <cerrno>
#include <cstring>

namespace nkicmp {

ssize_t ReceiveOne(int fd, std::vector<std::uint8_t>& buffer, void* from, socklen_t fromSize, Control& control,
                   int flags, msghdr& msg)
{
    iovec iov{buffer.data(), buffer.size()};
    msg = msghdr{};
    msg.msg_name = from;
    msg.msg_namelen = from ? fromSize : 0;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;
    const ssize_t n = recvmsg(fd, &msg, flags | MSG_DONTWAIT);
    msg.msg_iov = nullptr; // it pointed here; the data is in `buffer`
    msg.msg_iovlen = 0;
    return n;
}

void DrainSocket(int fd, std::vector<std::uint8_t>& buffer, bool errorQueue)
{
    // Whoever floods the socket could otherwise hold the echo here, before its deadline exists:
    // what is left after this is read, and judged, by the wait.
    constexpr int kMostMessages = 64;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    const auto drain = [&](int flags) {
        for (int i = 0; i < kMostMessages && std::chrono::steady_clock::now() < until; ++i)
            if (recv(fd, buffer.data(), buffer.size(), flags | MSG_DONTWAIT) < 0 && errno != EINTR)
                return;
    };
    drain(0);
    if (errorQueue)
        drain(MSG_ERRQUEUE);
}

const sock_extended_err* ExtendedError(msghdr& msg, int level, int type)
{
    // The offender follows the error in the same record; a record cut short would have it read
    // from beyond what the kernel wrote.
    if (msg.msg_flags & MSG_CTRUNC)
        return nullptr;
    const std::size_t offender = level == IPPROTO_IPV6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == level && c->cmsg_type == type)
            return c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + offender)
                       ? reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c))
                       : nullptr;
    return nullptr;
}

void SetIpv6Source(msghdr& msg, Control& control, const sockaddr_in6& source)
{
    msg.msg_control = control.bytes;
    msg.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
    std::memset(control.bytes, 0, msg.msg_controllen);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IPV6;
    c->cmsg_type = IPV6_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    info.ipi6_addr = source.sin6_addr;
    info.ipi6_ifindex = source.sin6_scope_id;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
}

} // namespace nkicmp
