// Reading ICMP sockets: what a drain leaves to the wait, and which error records can be trusted.

#include "platform/icmpmodule/socket_messages.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

using namespace nkicmp;

namespace {

// A flood that keeps arriving must not hold the echo in the drain: it stops after its cap and
// leaves the rest to the wait, which has a deadline.
TEST(SocketMessages, DrainReadsAtMostItsCapOfAFlood)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const int sndbuf = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    int queued = 0;
    while (queued < 200 && send(pair[1], "x", 1, 0) == 1)
        ++queued;
    ASSERT_GT(queued, 64) << "the socket holds too few messages to show the cap";
    std::vector<std::uint8_t> buffer(64);
    DrainSocket(pair[0], buffer, false); // a local socket has no error queue: it would read data
    int left = 0;
    while (recv(pair[0], buffer.data(), buffer.size(), MSG_DONTWAIT) == 1)
        ++left;
    EXPECT_GE(left, queued - 64);
    EXPECT_LT(left, queued) << "the drain read nothing";
    close(pair[0]);
    close(pair[1]);
}

// An error record as the kernel writes it into a message's ancillary data, `cut` bytes short.
struct ErrorRecord {
    alignas(cmsghdr) char bytes[256] = {};
    msghdr msg{};

    ErrorRecord(int level, int type, std::size_t offender, std::size_t cut, int flags)
    {
        msg.msg_control = bytes;
        msg.msg_controllen = CMSG_SPACE(sizeof(sock_extended_err) + offender);
        msg.msg_flags = flags;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = level;
        c->cmsg_type = type;
        c->cmsg_len = CMSG_LEN(sizeof(sock_extended_err) + offender - cut);
        sock_extended_err ee{};
        ee.ee_errno = EMSGSIZE;
        std::memcpy(CMSG_DATA(c), &ee, sizeof ee);
    }
};

TEST(SocketMessages, AnErrorRecordCountsOnlyWhenItHoldsTheOffender)
{
    const struct {
        const char* what;
        int level, type;
        std::size_t offender, cut;
        int flags;
        bool found;
    } cases[] = {
        {"IPv6, whole", IPPROTO_IPV6, IPV6_RECVERR, sizeof(sockaddr_in6), 0, 0, true},
        {"IPv4, whole", SOL_IP, IP_RECVERR, sizeof(sockaddr_in), 0, 0, true},
        {"IPv6 record holding an IPv4 offender", IPPROTO_IPV6, IPV6_RECVERR, sizeof(sockaddr_in), 0, 0, false},
        {"offender cut short", IPPROTO_IPV6, IPV6_RECVERR, sizeof(sockaddr_in6), 1, 0, false},
        {"no offender at all", SOL_IP, IP_RECVERR, sizeof(sockaddr_in), sizeof(sockaddr_in), 0, false},
        {"ancillary data truncated", IPPROTO_IPV6, IPV6_RECVERR, sizeof(sockaddr_in6), 0, MSG_CTRUNC, false},
        {"another type", IPPROTO_IPV6, IPV6_HOPLIMIT, sizeof(sockaddr_in6), 0, 0, false},
    };
    for (const auto& c : cases) {
        ErrorRecord r(c.level, c.type, c.offender, c.cut, c.flags);
        const int wantedType = c.level == SOL_IP ? IP_RECVERR : IPV6_RECVERR;
        const sock_extended_err* ee = ExtendedError(r.msg, c.level, wantedType);
        EXPECT_EQ(ee != nullptr, c.found) << c.what;
        if (ee)
            EXPECT_EQ(ee->ee_errno, std::uint32_t(EMSGSIZE)) << c.what;
    }
}

} // namespace
