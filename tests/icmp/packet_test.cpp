// Recognising replies and ICMP errors of one echo request from raw packets.

#include "platform/icmpmodule/icmp_packet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

using namespace nkicmp;

namespace {

IPAddr ip(const char* dotted) { return ::inet_addr(dotted); }

// An IPv4 header of 20 bytes, protocol ICMP, followed by the payload.
std::vector<std::uint8_t> ipPacket(const char* from, const char* to, std::uint8_t ttl,
                                   const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> p(20, 0);
    p[0] = 0x45;
    p[8] = ttl;
    p[9] = 1;
    const IPAddr s = ip(from), d = ip(to);
    std::memcpy(&p[12], &s, 4);
    std::memcpy(&p[16], &d, 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

std::vector<std::uint8_t> echoReply(std::uint16_t id, std::uint16_t seq, const std::string& data)
{
    auto m = BuildEchoRequest(id, seq, data.data(), data.size());
    m[0] = kEchoReply;
    return m;
}

// An ICMP error quoting the IP header and first 8 bytes of our request.
std::vector<std::uint8_t> icmpError(std::uint8_t type, std::uint8_t code, const char* target,
                                    std::uint16_t id, std::uint16_t seq)
{
    std::vector<std::uint8_t> m{type, code, 0, 0, 0, 0, 0, 0};
    auto quoted = ipPacket("198.18.1.100", target, 1, BuildEchoRequest(id, seq, "abcdefgh", 8));
    quoted.resize(28);
    m.insert(m.end(), quoted.begin(), quoted.end());
    return m;
}

TEST(Packet, RequestCarriesIdentifierSequenceDataAndAValidChecksum)
{
    const auto m = BuildEchoRequest(0x1234, 0xBEEF, "Pinging", 7);
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[0], kEchoRequest);
    EXPECT_EQ(m[4], 0x12);
    EXPECT_EQ(m[7], 0xEF);
    EXPECT_EQ(std::string(m.begin() + 8, m.end()), "Pinging");
    EXPECT_EQ(InternetChecksum(m.data(), m.size()), 0); // a valid sum folds to zero
}

TEST(Packet, ReplyMatchesOnlyItsIdentifierSequenceAndHost)
{
    const EchoKey key{7, 3, ip("127.0.0.1")};
    const auto ours = ipPacket("127.0.0.1", "127.0.0.1", 64, echoReply(7, 3, "hello"));
    const Received r = ParseRawPacket(ours.data(), ours.size(), key);
    EXPECT_EQ(r.outcome, Outcome::Reply);
    EXPECT_EQ(r.from, ip("127.0.0.1"));
    EXPECT_EQ(r.ttl, 64);
    EXPECT_EQ(std::string(r.data, r.data + r.dataSize), "hello");
    for (const auto& other : {ipPacket("127.0.0.1", "127.0.0.1", 64, echoReply(8, 3, "x")),
                              ipPacket("127.0.0.1", "127.0.0.1", 64, echoReply(7, 2, "x")),
                              ipPacket("10.0.0.1", "127.0.0.1", 64, echoReply(7, 3, "x")),
                              ipPacket("127.0.0.1", "127.0.0.1", 64, BuildEchoRequest(7, 3, "x", 1))})
        EXPECT_EQ(ParseRawPacket(other.data(), other.size(), key).outcome, Outcome::Unrelated);
    const std::vector<std::uint8_t> truncated(ours.begin(), ours.begin() + 24);
    EXPECT_EQ(ParseRawPacket(truncated.data(), truncated.size(), key).outcome, Outcome::Unrelated);
}

TEST(Packet, ErrorsQuotingOurRequestEndTheEchoWithTheirStatusAndReporter)
{
    using namespace platform;
    struct Case { std::uint8_t type, code; DWORD status; };
    const EchoKey key{7, 3, ip("198.18.8.8")};
    for (const Case& c : {Case{3, 0, IP_DEST_NET_UNREACHABLE}, Case{3, 1, IP_DEST_HOST_UNREACHABLE},
                          Case{3, 3, IP_DEST_PORT_UNREACHABLE}, Case{3, 4, IP_PACKET_TOO_BIG},
                          Case{11, 0, IP_TTL_EXPIRED_TRANSIT}, Case{11, 1, IP_TTL_EXPIRED_REASSEM},
                          Case{12, 0, IP_PARAM_PROBLEM}}) {
        const auto p = ipPacket("198.18.1.1", "198.18.1.100", 64, icmpError(c.type, c.code, "198.18.8.8", 7, 3));
        const Received r = ParseRawPacket(p.data(), p.size(), key);
        EXPECT_EQ(r.outcome, Outcome::Error) << int(c.type) << "/" << int(c.code);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.from, ip("198.18.1.1"));
    }
    // About someone else's request: another identifier, sequence or destination.
    for (const auto& e : {icmpError(3, 1, "198.18.8.8", 8, 3), icmpError(3, 1, "198.18.8.8", 7, 4),
                          icmpError(3, 1, "198.18.8.9", 7, 3)}) {
        const auto p = ipPacket("198.18.1.1", "198.18.1.100", 64, e);
        EXPECT_EQ(ParseRawPacket(p.data(), p.size(), key).outcome, Outcome::Unrelated);
    }
}

TEST(Packet, DatagramRepliesMatchBySequence)
{
    const EchoKey key{0, 9, ip("127.0.0.1")};
    const auto ours = echoReply(4711, 9, "abc");
    EXPECT_EQ(ParseDatagram(ours.data(), ours.size(), ip("127.0.0.1"), key).outcome, Outcome::Reply);
    const auto stale = echoReply(4711, 8, "abc");
    EXPECT_EQ(ParseDatagram(stale.data(), stale.size(), ip("127.0.0.1"), key).outcome, Outcome::Unrelated);
}

} // namespace
