// Recognising the reply and the ICMPv6 errors of one echo request among whatever the network sends.

#include "tests/icmp/icmp6_craft.h"

#include "platform/icmpmodule/icmp6_socket.h"

#include <gtest/gtest.h>

using namespace nkicmp;
using namespace platform;
using nk_test::Echo6Reply;
using nk_test::Icmp6Error;
using nk_test::V6;

namespace {

// Builds one echo request and feeds crafted ICMPv6 messages to the judge that decides whether each
// is the reply, an error about the request, or unrelated traffic. A Sent holds the request and
// hands out the key that messages are matched against, so each matching test makes a Sent, crafts
// a message and compares the outcome. Most tables change one detail of a message that would
// otherwise match, so a failing row points at the check that broke. The last test covers failures
// of the local send and which addresses need a scope.
constexpr std::uint16_t kId = 0x4242, kSeq = 7;
const std::string kData = "Pinging six";

// The key points into packet instead of copying it, so a key is valid only while its Sent lives
// and packet is left unchanged.
struct Sent {
    sockaddr_in6 destination;
    std::string data;
    // This initializer reads data, so packet must stay declared after it: members are initialised
    // in declaration order, whatever the constructor's list says.
    std::vector<std::uint8_t> packet = BuildEcho6Request(kId, kSeq, data.data(), data.size());

    explicit Sent(const sockaddr_in6& to, std::string carried = kData) : destination(to), data(std::move(carried)) {}
    // The expected data starts past the ICMPv6 header of the built request, so a reply is compared
    // with the bytes that were really put in the packet.
    Echo6Key key() const { return {kId, kSeq, destination, packet.data() + kIcmpHeader, data.size()}; }
    Received6 judge(const std::vector<std::uint8_t>& m, const sockaddr_in6& from) const
    {
        return JudgeIcmp6(m.data(), m.size(), from, key());
    }
};

TEST(Packet6, RequestCarriesTypeIdentifierSequenceAndDataWithTheSumLeftToTheKernel)
{
    const auto p = BuildEcho6Request(0x1234, 0xABCD, "xyz", 3);
    // Bytes 2 and 3, the checksum, stay zero because the kernel fills them in for ICMPv6.
    // Identifier and sequence go high byte first: 0x1234 becomes 0x12, 0x34.
    EXPECT_EQ(p, (std::vector<std::uint8_t>{128, 0, 0, 0, 0x12, 0x34, 0xAB, 0xCD, 'x', 'y', 'z'}));
}

TEST(Packet6, OnlyTheExactEchoOfOurRequestFromTheDestinationIsTheReply)
{
    const Sent sent(V6("2001:db8::5"));
    const sockaddr_in6 target = V6("2001:db8::5"), stranger = V6("2001:db8::6");
    std::vector<std::uint8_t> truncated = Echo6Reply(kId, kSeq, kData);
    truncated.pop_back();
    // "Pinging sex" is as long as the real data, so a length check alone would let it through. The
    // neighbour solicitation has 0x4242 and 7 where an echo keeps its identifier and sequence, so
    // those fields can't decide without the type.
    const struct {
        const char* what;
        std::vector<std::uint8_t> message;
        sockaddr_in6 from;
        Outcome outcome;
    } cases[] = {
        {"ours", Echo6Reply(kId, kSeq, kData), target, Outcome::Reply},
        {"other identifier", Echo6Reply(kId + 1, kSeq, kData), target, Outcome::Unrelated},
        {"stale sequence", Echo6Reply(kId, kSeq - 1, kData), target, Outcome::Unrelated},
        {"other sender", Echo6Reply(kId, kSeq, kData), stranger, Outcome::Unrelated},
        {"truncated", truncated, target, Outcome::Unrelated},
        {"longer", Echo6Reply(kId, kSeq, kData + "!"), target, Outcome::Unrelated},
        {"other bytes", Echo6Reply(kId, kSeq, "Pinging sex"), target, Outcome::Unrelated},
        {"header only", Echo6Reply(kId, kSeq, ""), target, Outcome::Unrelated},
        {"shorter than a header", {129, 0, 0, 0, 0x42}, target, Outcome::Unrelated},
        {"our own request", sent.packet, target, Outcome::Unrelated},
        {"router advertisement", {134, 0, 0, 0, 64, 0, 0x07, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, target, Outcome::Unrelated},
        {"neighbour solicitation", {135, 0, 0, 0, 0x42, 0x42, 0, 7, 0x20, 0x01, 0x0d, 0xb8}, target, Outcome::Unrelated},
    };
    for (const auto& c : cases) {
        const Received6 r = sent.judge(c.message, c.from);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        // Status and sender are checked for a reply alone; for unrelated messages just the outcome
        // matters.
        if (c.outcome == Outcome::Reply) {
            EXPECT_EQ(r.status, IP_SUCCESS);
            EXPECT_TRUE(SameDestination(r.from, target));
        }
    }
}

TEST(Packet6, ALinkLocalReplyCountsOnlyFromTheLinkItWasSentOn)
{
    // The second argument is the link. The same fe80:: address can belong to another host on
    // another link, so the scope has to match along with the 16 address bytes.
    const Sent sent(V6("fe80::1", 3));
    EXPECT_EQ(sent.judge(Echo6Reply(kId, kSeq, kData), V6("fe80::1", 3)).outcome, Outcome::Reply);
    EXPECT_EQ(sent.judge(Echo6Reply(kId, kSeq, kData), V6("fe80::1", 4)).outcome, Outcome::Unrelated);
}

TEST(Packet6, AMulticastEchoIsAnsweredByAnyHost)
{
    // A group address can't be the source of a reply, so the sender can't be compared with the
    // destination here. The answering host is reported in from instead, hence the check for 0x99,
    // the last byte of fe80::99.
    const Sent sent(V6("ff02::1", 2));
    const Received6 r = sent.judge(Echo6Reply(kId, kSeq, kData), V6("fe80::99", 2));
    EXPECT_EQ(r.outcome, Outcome::Reply);
    EXPECT_EQ(r.from.sin6_addr.s6_addr[15], 0x99);
}

TEST(Packet6, EachErrorQuotingOurRequestGivesItsStatusAndReporter)
{
    // 1448 is 40 bytes of IPv6 header, 8 of echo header and 1400 of data. With the short default
    // data the request would fit in 1280, and the packet-too-big row would be rejected as
    // implausible.
    const Sent sent(V6("2001:db8::5"), std::string(1400, 'x')); // 1448 bytes: too big for a 1280 link
    const sockaddr_in6 router = V6("2001:db8:1::1");
    // Code 9 of type 1 has no status of its own and falls back to the general unreachable one,
    // while codes 1, 5 and 6 share the prohibited status.
    const struct {
        std::uint8_t type, code;
        DWORD status;
    } cases[] = {
        {1, 0, IP_DEST_NO_ROUTE},         {1, 1, IP_DEST_PROHIBITED},   {1, 2, IP_DEST_SCOPE_MISMATCH},
        {1, 3, IP_DEST_ADDR_UNREACHABLE}, {1, 4, IP_DEST_PORT_UNREACHABLE}, {1, 5, IP_DEST_PROHIBITED},
        {1, 6, IP_DEST_PROHIBITED},       {1, 9, IP_DEST_UNREACHABLE},  {2, 0, IP_PACKET_TOO_BIG},
        {3, 0, IP_HOP_LIMIT_EXCEEDED},    {3, 1, IP_REASSEMBLY_TIME_EXCEEDED}, {4, 0, IP_PARAMETER_PROBLEM},
        {4, 1, IP_PARAMETER_PROBLEM},
    };
    for (const auto& c : cases) {
        // The value 1280 goes into each message, whatever its type, so the MTU check below also
        // shows that the field is ignored outside type 2. The sender is a router, not the
        // destination, because an error may come from any node on the path.
        const Received6 r = sent.judge(Icmp6Error(c.type, c.code, 1280, "2001:db8::5", kId, kSeq), router);
        EXPECT_EQ(r.outcome, Outcome::Error) << int(c.type) << "/" << int(c.code);
        EXPECT_EQ(r.status, c.status) << int(c.type) << "/" << int(c.code);
        EXPECT_EQ(r.mtu, c.type == 2 ? 1280u : 0u) << "only a packet-too-big carries an MTU";
        EXPECT_TRUE(SameDestination(r.from, router));
    }
}

TEST(Packet6, AnErrorAboutAnotherRequestOrCutShortIsNotOurs)
{
    const Sent sent(V6("2001:db8::5"), std::string(1400, 'x')); // 1448 bytes sent
    const sockaddr_in6 router = V6("2001:db8:1::1");
    // The quote lengths sit one byte short of a boundary: 47 bytes lose the last byte of the
    // sequence, 39 the last byte of the IPv6 header. An MTU is believed from 1280 up to 1447: 1279
    // is below what IPv6 allows, and 1448 would have carried the request.
    const struct {
        const char* what;
        std::vector<std::uint8_t> message;
    } cases[] = {
        {"other identifier", Icmp6Error(1, 3, 0, "2001:db8::5", kId + 1, kSeq)},
        {"other sequence", Icmp6Error(1, 3, 0, "2001:db8::5", kId, kSeq + 1)},
        {"other destination", Icmp6Error(1, 3, 0, "2001:db8::6", kId, kSeq)},
        {"quote cut inside the echo header", Icmp6Error(1, 3, 0, "2001:db8::5", kId, kSeq, 40 + 7)},
        {"quote cut inside the IPv6 header", Icmp6Error(2, 0, 1280, "2001:db8::5", kId, kSeq, 39)},
        {"no quote", Icmp6Error(3, 0, 0, "2001:db8::5", kId, kSeq, 0)},
        {"informational type", Icmp6Error(137, 0, 0, "2001:db8::5", kId, kSeq)}, // a redirect
        {"packet-too-big of MTU 0", Icmp6Error(2, 0, 0, "2001:db8::5", kId, kSeq)},
        {"MTU under the IPv6 minimum", Icmp6Error(2, 0, 1279, "2001:db8::5", kId, kSeq)},
        {"MTU that carries what was sent", Icmp6Error(2, 0, 1448, "2001:db8::5", kId, kSeq)},
        {"MTU of about 4e9", Icmp6Error(2, 0, 4000000000u, "2001:db8::5", kId, kSeq)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent.judge(c.message, router).outcome, Outcome::Unrelated) << c.what;
    // A quote whose next header is not ICMPv6 is not of an echo request.
    auto other = Icmp6Error(1, 3, 0, "2001:db8::5", kId, kSeq);
    // The quoted IPv6 header starts after the error's own 8 bytes, and its next-header field is at
    // offset 6, so this is byte 14. The rest of the quote still matches our request.
    other[kIcmpHeader + 6] = IPPROTO_UDP;
    EXPECT_EQ(sent.judge(other, router).outcome, Outcome::Unrelated);
}

TEST(Packet6, LocalSendFailuresAndScopesMapToTheirStatus)
{
    // EIO stands for the errors without a status of their own, which end as a general failure.
    const struct {
        int error;
        DWORD status;
    } errors[] = {{EMSGSIZE, IP_PACKET_TOO_BIG}, {ENETUNREACH, IP_DEST_NO_ROUTE}, {EHOSTUNREACH, IP_DEST_NO_ROUTE},
                  {EACCES, IP_DEST_PROHIBITED}, {EINVAL, IP_BAD_OPTION}, {ENOBUFS, IP_NO_RESOURCES},
                  {EIO, IP_GENERAL_FAILURE}};
    for (const auto& e : errors)
        EXPECT_EQ(StatusOfErrno6(e.error), e.status) << e.error;
    // Link-local unicast and the multicast groups ff01 and ff02 mean nothing without an interface.
    // The wider ff05 group, loopback and unique local addresses do without one.
    for (const char* scoped : {"fe80::1", "ff02::1", "ff01::1"})
        EXPECT_TRUE(NeedsScope(V6(scoped).sin6_addr)) << scoped;
    for (const char* global : {"::1", "2001:db8::1", "ff05::2", "fd00::1"})
        EXPECT_FALSE(NeedsScope(V6(global).sin6_addr)) << global;
}

} // namespace
