// Recognising replies and ICMP errors of one echo request from raw packets.

#include "platform/icmpmodule/icmp_packet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

using namespace nkicmp;

namespace {

// Builds IPv4 packets byte by byte and checks how the parsers match them to one echo request. The
// helpers stack up: an echo reply is a request with its type changed, an error wraps a quoted
// request, and both get a fresh checksum before ipPacket puts an IP header in front. Tests then
// parse the result against an EchoKey of identifier, sequence and destination. Replies also go
// through the datagram parser, which takes the ICMP message without its IP header.
IPAddr ip(const char* dotted) { return ::inet_addr(dotted); }

// An IPv4 header of 20 bytes, protocol ICMP, followed by the payload.
std::vector<std::uint8_t> ipPacket(const char* from, const char* to, std::uint8_t ttl,
                                   const std::vector<std::uint8_t>& payload)
{
    // Total length and header checksum stay zero. Packets built this way are still accepted as
    // replies below, so the raw parser must go by the size it is given.
    std::vector<std::uint8_t> p(20, 0);
    // Version 4 and a header of 5 words of 4 bytes, which is the 20 bytes allocated above.
    p[0] = 0x45;
    p[8] = ttl;
    p[9] = 1;
    // inet_addr gives the address in network byte order already, so its bytes are copied as they
    // are.
    const IPAddr s = ip(from), d = ip(to);
    std::memcpy(&p[12], &s, 4);
    std::memcpy(&p[16], &d, 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Fills in the ICMP checksum of a message built by hand.
std::vector<std::uint8_t> summed(std::vector<std::uint8_t> m)
{
    // The sum is computed with its own field at zero; an old checksum left there would be counted
    // in and give a wrong result.
    m[2] = m[3] = 0;
    const std::uint16_t sum = InternetChecksum(m.data(), m.size());
    m[2] = std::uint8_t(sum >> 8);
    m[3] = std::uint8_t(sum);
    return m;
}

std::vector<std::uint8_t> echoReply(std::uint16_t id, std::uint16_t seq, const std::string& data)
{
    // A reply differs from its request in the type byte, which the checksum covers, so the sum
    // made for the request has to be computed again.
    auto m = BuildEchoRequest(id, seq, data.data(), data.size());
    m[0] = kEchoReply;
    return summed(m);
}

// An ICMP error quoting the IP header and first 8 bytes of our request.
std::vector<std::uint8_t> icmpError(std::uint8_t type, std::uint8_t code, const char* target,
                                    std::uint16_t id, std::uint16_t seq)
{
    std::vector<std::uint8_t> m{type, code, 0, 0, 0, 0, 0, 0};
    auto quoted = ipPacket("198.18.1.100", target, 1, BuildEchoRequest(id, seq, "abcdefgh", 8));
    // Cuts the 36-byte packet to 20 bytes of IP header and 8 of echo header. Identifier and
    // sequence are the last four bytes kept, so a shorter quote could not be matched to a request.
    quoted.resize(28);
    m.insert(m.end(), quoted.begin(), quoted.end());
    return summed(m);
}

TEST(Packet, RequestCarriesIdentifierSequenceDataAndAValidChecksum)
{
    // 8 header bytes and 7 of data make 15. Both numbers are stored high byte first, so 0x12 leads
    // the identifier and 0xEF ends the sequence.
    const auto m = BuildEchoRequest(0x1234, 0xBEEF, "Pinging", 7);
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[0], kEchoRequest);
    EXPECT_EQ(m[4], 0x12);
    EXPECT_EQ(m[7], 0xEF);
    EXPECT_EQ(std::string(m.begin() + 8, m.end()), "Pinging");
    EXPECT_EQ(InternetChecksum(m.data(), m.size()), 0); // a valid sum folds to zero
}

TEST(Packet, ReplyIsOursByIdentifierAndSequenceWhoeverSentIt)
{
    const EchoKey key{7, 3, ip("127.0.0.1")};
    struct Case { const char* from; std::vector<std::uint8_t> icmp; bool ours; };
    auto badSum = echoReply(7, 3, "hello");
    // One flipped bit in the checksum, with the rest of the message still matching the key.
    badSum[2] ^= 0x01;
    const Case cases[] = {
        {"127.0.0.1", echoReply(7, 3, "hello"), true},
        {"10.0.0.1", echoReply(7, 3, "hello"), true}, // another host answered our request
        {"127.0.0.1", badSum, false},
        {"127.0.0.1", echoReply(8, 3, "hello"), false}, // another pinger's
        {"127.0.0.1", echoReply(7, 2, "hello"), false}, // an earlier echo's
        {"127.0.0.1", BuildEchoRequest(7, 3, "hello", 5), false},
    };
    for (const Case& c : cases) {
        const auto packet = ipPacket(c.from, "127.0.0.1", 64, c.icmp);
        const Received raw = ParseRawPacket(packet.data(), packet.size(), key);
        // A datagram has no IP header, so the sender is passed separately. Both parsers must reach
        // the same verdict on the same ICMP bytes.
        const Received datagram = ParseDatagram(c.icmp.data(), c.icmp.size(), ip(c.from), key);
        for (const Received& r : {raw, datagram}) {
            EXPECT_EQ(r.outcome, c.ours ? Outcome::Reply : Outcome::Unrelated) << c.from;
            if (c.ours) {
                EXPECT_EQ(r.from, ip(c.from));
                EXPECT_EQ(std::string(r.data, r.data + r.dataSize), "hello");
            }
        }
        // The TTL comes from the IP header, so it is checked for the raw parse alone, and it stays
        // 0 when the packet isn't ours.
        EXPECT_EQ(raw.ttl, c.ours ? 64 : 0);
    }
    const auto ours = ipPacket("127.0.0.1", "127.0.0.1", 64, echoReply(7, 3, "hello"));
    // 24 bytes hold the whole IP header but just 4 of the 8 ICMP header bytes, so identifier and
    // sequence are missing.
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

TEST(Packet, AnErrorWithABadChecksumIsNobodys)
{
    const EchoKey key{7, 3, ip("198.18.8.8")};
    auto e = icmpError(3, 1, "198.18.8.8", 7, 3);
    // Without the flipped bit this is the host-unreachable error accepted above, so only the
    // checksum can turn it away.
    e[3] ^= 0x10;
    const auto p = ipPacket("198.18.1.1", "198.18.1.100", 64, e);
    EXPECT_EQ(ParseRawPacket(p.data(), p.size(), key).outcome, Outcome::Unrelated);
}

} // namespace
