// Real ICMPv6 echoes to ::1 through the ICMP module, and what they put on the wire.

#include "tests/support/own_loopback.h"

#include "tests/icmp/test_sockets.h"

#include "icmp/Icmp6.h"
#include "platform/core/last_error.h"
#include "platform/modules/modules.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

int openIcmp6(int type) { return nk_test::OpenIcmp(AF_INET6, type); }

bool canOpen(int type) { return nk_test::CanOpenIcmp(AF_INET6, type); }

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would end
// only the helper and the test would go on. Either socket type is enough to run.
#define REQUIRE_ICMP6()                                                                        \
    if (!canOpen(SOCK_DGRAM) && !canOpen(SOCK_RAW))                                            \
    GTEST_SKIP() << "neither ICMPv6 datagram sockets (net.ipv4.ping_group_range) nor CAP_NET_RAW, or no IPv6"

// Sees the echo requests that leave on loopback, with their hop limit.
class Sniffer {
public:
    // Non-blocking, so that hopLimitOf can empty the queue and do its waiting in poll, with a time
    // limit.
    Sniffer() : fd_(openIcmp6(SOCK_RAW | SOCK_NONBLOCK))
    {
        const int on = 1;
        // A raw ICMPv6 socket hands over the message without its IPv6 header, so the hop limit
        // comes only as ancillary data, which has to be switched on.
        if (fd_ >= 0)
            setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    }
    ~Sniffer() { if (fd_ >= 0) close(fd_); }
    bool ok() const { return fd_ >= 0; }

    // The hop limit of the next echo request whose data is `data`, -1 when none comes.
    int hopLimitOf(const std::string& data)
    {
        std::vector<std::uint8_t> p(70000);
        // Each turn takes one message or one wait, so unrelated traffic cannot keep the loop going
        // for ever.
        for (int i = 0; i < 100; ++i) {
            alignas(cmsghdr) char control[128];
            iovec iov{p.data(), p.size()};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &msg, 0);
            if (n < 0) {
                // Nothing is queued: wait up to one second, then read again. A time-out or poll
                // error ends the search with -1.
                pollfd w{fd_, POLLIN, 0};
                if (poll(&w, 1, 1000) <= 0)
                    break;
                continue;
            }
            // Type 128 is an echo request, which leaves out the replies (129) that loopback also
            // delivers here. The length test comes first because the data starts after the 8-byte
            // header; an 8-byte message compares as empty data.
            if (n < 8 || p[0] != 128 || std::string(p.begin() + 8, p.begin() + n) != data)
                continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
                    return *reinterpret_cast<int*>(CMSG_DATA(c));
        }
        return -1;
    }

private:
    int fd_;
};

std::string payloadOf(int size)
{
    // The length is fixed first and the text laid over the front, so short sizes cut the text and
    // long ones keep trailing spaces: 10 gives "Pinging fr". A negative size would become a huge
    // length and throw.
    std::string s(std::size_t(size), ' ');
    const std::string text = TICMP::EchoText;
    s.replace(0, std::min<std::size_t>(size, text.size()), text.substr(0, std::size_t(size)));
    return s;
}

TEST(Loopback6, EchoRepliesWithTheRecordFilledIn)
{
    REQUIRE_ICMP6();
    TICMP6 icmp;
    icmp.setAddress("::1");
    for (int size : {0, 56, 1000, 9999}) {
        icmp.setSize(size);
        EXPECT_EQ(icmp.Ping(), 1) << size;
        EXPECT_EQ(icmp.LastError(), IP_SUCCESS);
        EXPECT_EQ(icmp.Reply().Status, IP_SUCCESS);
        EXPECT_EQ(icmp.Reply().Mtu, 0u);
        EXPECT_EQ(icmp.ReplyAddress(), "::1");
    }
    // Address and size carry over from the loop, so this ping still sends 9999 bytes.
    icmp.setSource("::1");
    EXPECT_EQ(icmp.Ping(), 1) << "with a source address";
}

TEST(Loopback6, WireCarriesTheHopLimitsLowByte)
{
    REQUIRE_ICMP6();
    // Opened before the first ping, so the requests wait in its queue until hopLimitOf reads them
    // after Ping has returned.
    Sniffer sniffer;
    if (!sniffer.ok())
        GTEST_SKIP() << "seeing the wire needs CAP_NET_RAW";
    struct Case { int size, ttl, wire; };
    // 300 is 0x12C and its low byte 0x2C is 44. The sizes differ so that each case has its own
    // payload and hopLimitOf cannot match a request left over from another case.
    for (const Case& c : {Case{10, 64, 64}, Case{11, 300, 44}, Case{12, 1, 1}, Case{13, 255, 255}}) {
        TICMP6 icmp;
        icmp.setAddress("::1");
        icmp.setSize(c.size);
        icmp.setTTL(c.ttl);
        ASSERT_EQ(icmp.Ping(), 1) << c.ttl;
        EXPECT_EQ(sniffer.hopLimitOf(payloadOf(c.size)), c.wire) << c.ttl;
    }
}

TEST(Loopback6, EightPingersAtOnceEachGetTheirOwnReplies)
{
    REQUIRE_ICMP6();
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            TICMP6 icmp;
            icmp.setAddress("::1");
            // Sizes 20 to 27 give each thread a payload of its own length.
            icmp.setSize(20 + t);
            for (int i = 0; i < 50; ++i)
                (icmp.Ping() == 1 ? good : bad)++;
        });
    // The threads must be done before the counters are read; 8 threads of 50 pings make 400.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 400);
    EXPECT_EQ(bad.load(), 0);
}

// Loopback's MTU is 65536: 40 + 8 + 65490 bytes do not fit in one packet.
TEST(Loopback6, AnOversizedEchoIsRefusedHereWithDontFragmentAndFragmentedWithout)
{
    REQUIRE_ICMP6();
    TICMP6 icmp;
    icmp.setAddress("::1");
    icmp.setSize(65490);
    icmp.setFlags(IP_FLAG_DF);
    // The total is 65538 bytes, two over the MTU, so the ping counts no reply and the record
    // carries the MTU instead.
    EXPECT_EQ(icmp.Ping(), 0);
    EXPECT_EQ(icmp.LastError(), IP_PACKET_TOO_BIG);
    EXPECT_EQ(icmp.Reply().Mtu, 65536u) << "the MTU that refused it";
    icmp.setFlags(0);
    EXPECT_EQ(icmp.Ping(), 1);
    EXPECT_EQ(icmp.Reply().Mtu, 0u);
}

TEST(Loopback6, AddressesThatCannotBePingedSayWhyWithoutSending)
{
    REQUIRE_ICMP6();
    // A well-formed address that lacks its interface gets the scope status; a zone naming no
    // interface, an IPv4 address, a name or empty text counts as a bad destination.
    const struct {
        const char* address;
        DWORD status;
    } cases[] = {
        {"fe80::1", IP_DEST_SCOPE_MISMATCH}, // link-local needs its interface
        {"ff02::1", IP_DEST_SCOPE_MISMATCH},
        {"fe80::1%nosuchinterface0", IP_BAD_DESTINATION},
        {"127.0.0.1", IP_BAD_DESTINATION},
        {"localhost", IP_BAD_DESTINATION}, // names are not looked up here
        {"", IP_BAD_DESTINATION},
    };
    // One client runs through the list, so each failure must set its own status, and the last ping
    // shows that a refusal leaves the client usable.
    TICMP6 icmp;
    for (const auto& c : cases) {
        icmp.setAddress(c.address);
        EXPECT_EQ(icmp.Ping(), 0) << c.address;
        EXPECT_EQ(icmp.LastError(), c.status) << c.address;
        EXPECT_EQ(icmp.Reply().Status, c.status) << c.address;
        EXPECT_EQ(icmp.ReplyAddress(), "") << c.address;
    }
    icmp.setAddress("::1");
    EXPECT_EQ(icmp.Ping(), 1);
}

TEST(Loopback6, ModuleNeverWritesPastTheReplyBufferNorTakesAnotherFamilysHandle)
{
    REQUIRE_ICMP6();
    HMODULE m = LoadLibraryA("icmp.dll");
    ASSERT_NE(m, nullptr);
    auto create6 = reinterpret_cast<Icmp6CreateFileProc>(GetProcAddress(m, "Icmp6CreateFile"));
    auto create4 = reinterpret_cast<IcmpCreateFileProc>(GetProcAddress(m, "IcmpCreateFile"));
    auto send6 = reinterpret_cast<Icmp6SendEcho2Proc>(GetProcAddress(m, "Icmp6SendEcho2"));
    auto parse6 = reinterpret_cast<Icmp6ParseRepliesProc>(GetProcAddress(m, "Icmp6ParseReplies"));
    auto closeHandle = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(m, "IcmpCloseHandle"));
    ASSERT_TRUE(create6 && create4 && send6 && parse6 && closeHandle);
    HANDLE h = create6();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    sockaddr_in6 loopback{};
    ASSERT_TRUE(ParseIpv6Address("::1", loopback));
    std::vector<char> request(1000, 'x');
    IP_OPTION_INFORMATION options{64, 0, 0, 0, nullptr};
    for (DWORD room : {DWORD(sizeof(ICMPV6_ECHO_REPLY) + 10), DWORD(sizeof(ICMPV6_ECHO_REPLY)), DWORD(8)}) {
        // Filled with 0xA5 and far larger than the room passed, so a write past the limit lands
        // inside the vector and shows up as a changed byte.
        std::vector<unsigned char> buffer(4096, 0xA5);
        const DWORD n = send6(h, nullptr, &loopback, request.data(), WORD(request.size()), &options,
                              buffer.data(), room, 2000);
        for (std::size_t i = room; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "written at " << i << " with room " << room;
        if (room >= sizeof(ICMPV6_ECHO_REPLY)) {
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(parse6(buffer.data(), room), 1u);
            // The data is cut to what fits, and the cut reply still counts as one: 10 of the 1000
            // bytes in the first case, none in the second.
            EXPECT_EQ(std::string(buffer.begin() + sizeof(ICMPV6_ECHO_REPLY), buffer.begin() + room),
                      std::string(room - sizeof(ICMPV6_ECHO_REPLY), 'x'));
        } else {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), IP_BUF_TOO_SMALL);
            EXPECT_EQ(parse6(buffer.data(), room), 0u);
        }
    }
    HANDLE h4 = create4();
    ASSERT_NE(h4, INVALID_HANDLE_VALUE);
    // Big enough for the whole reply, so that only the handle can be the reason for the refusal.
    std::vector<unsigned char> buffer(sizeof(ICMPV6_ECHO_REPLY) + 1000);
    EXPECT_EQ(send6(h4, nullptr, &loopback, request.data(), WORD(request.size()), &options, buffer.data(),
                    DWORD(buffer.size()), 2000), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(closeHandle(h4));
    EXPECT_TRUE(closeHandle(h));
    EXPECT_FALSE(closeHandle(h)); // a closed handle is refused, not followed
    EXPECT_EQ(send6(h, nullptr, &loopback, request.data(), WORD(request.size()), &options, buffer.data(),
                    DWORD(buffer.size()), 2000), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    FreeLibrary(m);
}

} // namespace
