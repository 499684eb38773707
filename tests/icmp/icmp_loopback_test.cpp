// Real echoes to 127.0.0.1 through the ICMP module, the bytes they put on the wire, and "localhost"
// through the system resolver.

#include "tests/support/own_loopback.h"

#include "tests/icmp/test_sockets.h"

#include "icmp/Ping.h"
#include "platform/core/last_error.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"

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

int openIcmp(int type) { return nk_test::OpenIcmp(AF_INET, type); }

bool canOpen(int type) { return nk_test::CanOpenIcmp(AF_INET, type); }

// One socket kind is enough. GTEST_SKIP returns from the function it stands in, so this must be a
// macro used directly in the test body; the caller supplies the final semicolon.
#define REQUIRE_ICMP()                                                                         \
    if (!canOpen(SOCK_DGRAM) && !canOpen(SOCK_RAW))                                            \
    GTEST_SKIP() << "neither ICMP datagram sockets (net.ipv4.ping_group_range) nor CAP_NET_RAW"

// Sees the echo requests that leave on loopback (a raw socket receives our own requests there).
class Sniffer {
public:
    Sniffer() : fd_(openIcmp(SOCK_RAW | SOCK_NONBLOCK)) {}
    ~Sniffer() { if (fd_ >= 0) close(fd_); }
    bool ok() const { return fd_ >= 0; }

    // The IP packet of the next echo request to 127.0.0.1 whose data is `data`.
    std::vector<std::uint8_t> request(const std::string& data)
    {
        // An IPv4 packet has at most 65535 bytes, so none is cut short here and the length from
        // recv is the real one.
        std::vector<std::uint8_t> p(70000);
        // The socket does not block: packets already queued are read first, and only an empty
        // queue leads to a wait of up to a second. The limit of 100 rounds, waits included, keeps
        // other ICMP traffic from holding the test forever.
        for (int i = 0; i < 100; ++i) {
            const ssize_t n = recv(fd_, p.data(), p.size(), 0);
            if (n < 0) {
                pollfd w{fd_, POLLIN, 0};
                if (poll(&w, 1, 1000) <= 0)
                    break;
                continue;
            }
            // The low four bits count the header in 32-bit words: a first byte of 0x45 gives 5 * 4
            // = 20, so the ICMP type is at p[20] and the data starts at p[28].
            const std::size_t ihl = (p[0] & 0x0F) * 4;
            // Type 8 is an echo request. The reply carries the same data and can reach this socket
            // too, but its type is 0, so it is passed over. The length check comes first because
            // p[ihl] of a shorter packet would be left from an earlier read.
            if (std::size_t(n) >= ihl + 8 && p[ihl] == 8 &&
                std::string(p.begin() + ihl + 8, p.begin() + n) == data)
                return {p.begin(), p.begin() + n};
        }
        return {};
    }

private:
    int fd_;
};

std::string payloadOf(int size)
{
    // Starts as all spaces and is then overwritten by as much of the echo text as fits: size 10
    // gives its first ten characters, size 0 an empty string, and a size beyond the text keeps
    // spaces at the end.
    std::string s(std::size_t(size), ' ');
    const std::string text = TICMP::EchoText;
    s.replace(0, std::min<std::size_t>(size, text.size()), text.substr(0, std::size_t(size)));
    return s;
}

TEST(Loopback, EchoRepliesWithTheRecordFilledIn)
{
    REQUIRE_ICMP();
    for (int size : {0, 56, 1000, 9999}) {
        TPing ping;
        std::vector<std::string> log;
        ping.OnEchoRequest = [&](TPing*, TICMP*) { log.push_back("request"); };
        ping.OnEchoReply = [&](TPing* sender, TICMP*, int status) {
            log.push_back("reply:" + std::to_string(status));
            EXPECT_EQ(sender->Reply().DataSize, size); // current inside the handler
        };
        ping.OnDisplay = [&](TPing*, TICMP*, const std::string& m) { log.push_back(m); };
        ping.setAddress("127.0.0.1");
        ping.setSize(size);
        EXPECT_EQ(ping.Ping(), 1) << size;
        // OnDisplay writes to the same log, so this also proves that a successful echo displays no
        // message.
        EXPECT_EQ(log, (std::vector<std::string>{"request", "reply:1"}));
        const ICMP_ECHO_REPLY r = ping.Reply();
        EXPECT_EQ(inet_ntoa(r.Address), "127.0.0.1");
        EXPECT_EQ(r.Status, IP_SUCCESS);
        EXPECT_EQ(r.DataSize, size);
        EXPECT_LT(r.RoundTripTime, 1000u);
    }
}

TEST(Loopback, WireCarriesEchoTextTtlLowByteAndDontFragment)
{
    REQUIRE_ICMP();
    // One sniffer serves all cases. Each request found is consumed, so the second case of size 56
    // cannot match the packet of the first, although their data are equal.
    Sniffer sniffer;
    if (!sniffer.ok())
        GTEST_SKIP() << "seeing the wire needs CAP_NET_RAW";
    struct Case { int size, ttl, flags; std::uint8_t wireTtl; bool df; };
    // The TTL field is one byte: 300 - 256 = 44 is what must leave. Flag value 2 must show up as
    // the don't-fragment bit, 0x40 in byte 6 of the IP header.
    for (const Case& c : {Case{0, 64, 0, 64, false}, Case{10, 64, 0, 64, false},
                          Case{56, 300, 0, 44, false}, Case{56, 64, 2, 64, true}}) {
        TPing ping;
        ping.setAddress("127.0.0.1");
        ping.setSize(c.size);
        ping.setTTL(c.ttl);
        ping.setFlags(c.flags);
        ASSERT_EQ(ping.Ping(), 1);
        const auto p = sniffer.request(payloadOf(c.size));
        ASSERT_FALSE(p.empty()) << "request of size " << c.size << " not seen";
        EXPECT_EQ(p[8], c.wireTtl);
        EXPECT_EQ((p[6] & 0x40) != 0, c.df) << "DF bit, flags " << c.flags;
    }
}

TEST(Loopback, EightPingersAtOnceEachGetTheirOwnReplies)
{
    REQUIRE_ICMP();
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            TPing ping;
            ping.setAddress("127.0.0.1");
            ping.setSize(20 + t); // a reply of another pinger would carry another size
            // The conditional selects one of the two atomics and the increment applies to it. A
            // failed ping and a reply of the wrong size both count as bad; 8 threads with 50
            // echoes each make 400.
            for (int i = 0; i < 50; ++i)
                (ping.Ping() == 1 && ping.Reply().DataSize == 20 + t ? good : bad)++;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 400);
    EXPECT_EQ(bad.load(), 0);
}

TEST(Loopback, WhatLinuxCannotSendFailsCleanlyAndTheNextEchoWorks)
{
    REQUIRE_ICMP();
    struct Case { int ttl, size; DWORD status; };
    // 256 is one above the largest TTL, and 65508 is one above the largest payload: 65535 - 20
    // bytes of IP header - 8 of ICMP header = 65507.
    for (const Case& c : {Case{256, 56, IP_BAD_OPTION}, Case{64, 65508, IP_PACKET_TOO_BIG}}) {
        TPing ping;
        // Starts at -1 so that a handler that was never called differs from one called with status
        // 0.
        int replies = -1;
        ping.OnEchoReply = [&](TPing*, TICMP*, int status) { replies = status; };
        ping.setAddress("127.0.0.1");
        ping.setTTL(c.ttl);
        ping.setSize(c.size);
        EXPECT_EQ(ping.Ping(), 0);
        EXPECT_EQ(replies, 0);
        EXPECT_EQ(ping.Reply().Status, c.status);
        // The same TPing is used again, so a failure that left its handle or settings unusable
        // would show here.
        ping.setTTL(64);
        ping.setSize(56);
        EXPECT_EQ(ping.Ping(), 1);
    }
}

TEST(Loopback, ModuleNeverWritesPastTheReplyBuffer)
{
    REQUIRE_ICMP();
    HMODULE m = LoadLibraryA("icmp.dll");
    ASSERT_NE(m, nullptr);
    auto create = reinterpret_cast<IcmpCreateFileProc>(GetProcAddress(m, "IcmpCreateFile"));
    auto send = reinterpret_cast<IcmpSendEchoProc>(GetProcAddress(m, "IcmpSendEcho"));
    auto closeHandle = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(m, "IcmpCloseHandle"));
    HANDLE h = create();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<char> request(1000, 'x');
    IP_OPTION_INFORMATION options{64, 0, 0, 0, nullptr};
    // Room for the record and ten of the 1000 data bytes, for the record alone, and for less than
    // a record.
    for (DWORD room : {DWORD(sizeof(ICMP_ECHO_REPLY) + 10), DWORD(sizeof(ICMP_ECHO_REPLY)), DWORD(8)}) {
        // The real buffer is far larger than the room reported to the module, so an overrun lands
        // in bytes the test owns and shows as a changed 0xA5.
        std::vector<unsigned char> buffer(4096, 0xA5);
        const DWORD n = send(h, inet_addr("127.0.0.1"), request.data(), WORD(request.size()), &options,
                             buffer.data(), room, 2000);
        for (std::size_t i = room; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "written at " << i << " with room " << room;
        if (room >= sizeof(ICMP_ECHO_REPLY)) {
            EXPECT_EQ(n, 1u);
            ICMP_ECHO_REPLY r;
            std::memcpy(&r, buffer.data(), sizeof r);
            EXPECT_EQ(r.DataSize, request.size()) << "what came back, not what fitted";
        } else {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), IP_BUF_TOO_SMALL);
        }
    }
    EXPECT_TRUE(closeHandle(h));
    EXPECT_FALSE(closeHandle(h)); // a closed handle is refused, not followed
    FreeLibrary(m);
}

} // namespace

// Through the system resolver; /etc/hosts answers for it where nsswitch asks files first.
TEST(Loopback, LocalhostResolvesToTheLoopbackAddress)
{
    const hostent* h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    IPAddr a;
    // The address entry is four raw bytes in network order, the layout inet_ntoa expects, so it is
    // copied without conversion.
    std::memcpy(&a, h->h_addr_list[0], 4);
    EXPECT_EQ(inet_ntoa(a), "127.0.0.1");
}
