// What the probes make of the kernel's records and of DNS datagrams, from bytes built in memory.

#include "platform/iphelper/rtnl_parse.h"
#include "platform/probes/dns_message.h"
#include "platform/probes/network_probes.h"
#include "tests/iphelper/netlink_builder.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/neighbour.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

namespace {

using namespace platform;
using nktest::ErrorMessage;
using nktest::NetlinkMessage;

// Takes ints so that values above 127 can be written without casts, and appends byte by byte so
// that zeros stay in; a string literal turned into std::string would end at its first zero.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Twelve header bytes come first: the identifier with its high byte first, flags 0x0100 for
// recursion desired, one question and three zero counts. The name follows as labels with a length
// byte before each, then a zero byte, type 1 (A) and class 1 (IN). A single trailing dot changes
// nothing.
TEST(DnsQueryMessage, AsksForTheNamesAddressWithRecursion)
{
    const std::string expected = Bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + "\3srv\3lab" +
                                 Bytes({0, 0, 1, 0, 1});
    EXPECT_EQ(DnsQueryMessage(0x1234, "srv.lab"), expected);
    EXPECT_EQ(DnsQueryMessage(0x1234, "srv.lab."), expected);
}

// A name that cannot be encoded gives a query for the root (a lone zero byte) with type 2 (NS), so
// that the server can still be asked something. An empty label makes a name unusable, and so does
// one above 63 bytes. With 63 the name takes 1 + 63 + 1 = 65 bytes.
TEST(DnsQueryMessage, AsksForTheRootsServersWhenThereIsNoUsableName)
{
    const std::string root = Bytes({0xAB, 0xCD, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1});
    // "lab.." shows that only one trailing dot is forgiven. The last name breaks the limits twice,
    // with a label of 200 and 261 characters in all.
    for (const std::string& name : {std::string(), std::string("a..b"), std::string(".lab"), std::string("lab.."),
                                   std::string(64, 'x') + ".lab", std::string(200, 'a') + "." + std::string(60, 'b')})
        EXPECT_EQ(DnsQueryMessage(0xABCD, name), root) << name;
    // The longest labels DNS allows still ask for the name.
    EXPECT_EQ(DnsQueryMessage(1, std::string(63, 'x')).size(), 12u + 65u + 4u);
}

// The code is the low four bits of the fourth byte: 0xF5 gives 5 whatever the upper bits hold. It
// counts only if the datagram has a full 12-byte header, our identifier and the response bit, the
// top bit of the third byte; otherwise the result is -1, which no real code can be.
TEST(DnsReplyCode, TheCodeOfAResponseWithOurIdentifier)
{
    const struct {
        std::string datagram;
        int code;
    } cases[] = {
        {Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}), 0},              // NOERROR
        {Bytes({0x12, 0x34, 0x81, 0x82, 0, 1, 0, 0, 0, 0, 0, 0}), 2},              // SERVFAIL
        {Bytes({0x12, 0x34, 0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0}), 3},              // NXDOMAIN
        {Bytes({0x12, 0x34, 0x85, 0xF5, 0, 0, 0, 0, 0, 0, 0, 0}), 5},              // REFUSED, other bits set
        {Bytes({0x12, 0x35, 0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0}), -1},             // another identifier
        {Bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}), -1},             // a query
        {Bytes({0x12, 0x34, 0x81, 0x83, 0, 1, 0, 0, 0, 0, 0}), -1},                // shorter than a header
    };
    // The datagrams are binary, so a failure prints them through PrintToString.
    for (const auto& c : cases)
        EXPECT_EQ(DnsReplyCode(c.datagram, 0x1234), c.code) << testing::PrintToString(c.datagram);
}

RtnlLink Link(const char* name, unsigned flags, int operState)
{
    RtnlLink link;
    link.name = name;
    link.flags = flags;
    link.operState = operState;
    return link;
}

// The order of the tests shows in the rows: without IFF_UP the link is Off, even when a carrier is
// flagged; then a missing IFF_LOWER_UP means Down; then the operational state decides.
// IF_OPER_UNKNOWN counts as Up, because drivers that do not report a state leave it so.
TEST(LinkStatusOf, SwitchedOffCarrierAndOperationalStateDecide)
{
    const struct {
        RtnlLink link;
        LinkStatus status;
    } cases[] = {
        {Link("up", IFF_UP | IFF_LOWER_UP, IF_OPER_UP), LinkStatus::Up},
        {Link("unknown-oper", IFF_UP | IFF_LOWER_UP, IF_OPER_UNKNOWN), LinkStatus::Up},
        {Link("no-carrier", IFF_UP, IF_OPER_LOWERLAYERDOWN), LinkStatus::Down},
        {Link("oper-down", IFF_UP | IFF_LOWER_UP, IF_OPER_DOWN), LinkStatus::Down},
        {Link("dormant", IFF_UP | IFF_LOWER_UP, IF_OPER_DORMANT), LinkStatus::Down},
        {Link("off-with-carrier", IFF_LOWER_UP, IF_OPER_DOWN), LinkStatus::Off},
        {Link("off", 0, IF_OPER_DOWN), LinkStatus::Off},
    };
    // The links go into one list, so the lookup has to pick by name as well; the names in the
    // table must therefore differ.
    std::vector<RtnlLink> links;
    for (const auto& c : cases)
        links.push_back(c.link);
    for (const auto& c : cases)
        EXPECT_EQ(LinkStatusOf(links, c.link.name), c.status) << c.link.name;
    // A name that is not in the list is Unknown, not Down.
    EXPECT_EQ(LinkStatusOf(links, "gone"), LinkStatus::Unknown);
}

// Builds one RTM_NEWNEIGH message; several can be joined into a dump. Without confirmedTicks the
// cache attribute is left out altogether, which is not the same as 0 ticks, an entry confirmed
// just now.
std::string NeighbourMessage(const char* dotted, std::uint16_t state, bool withHardware, unsigned char family = AF_INET,
                             std::optional<std::uint32_t> confirmedTicks = std::nullopt)
{
    ndmsg info{};
    info.ndm_family = family;
    info.ndm_ifindex = 2;
    info.ndm_state = state;
    NetlinkMessage message(RTM_NEWNEIGH, info);
    message.ipv4(NDA_DST, dotted);
    // Entries that failed or are incomplete have no hardware address, and the tests leave it out
    // for them.
    if (withHardware) {
        const unsigned char mac[6] = {2, 0x6b, 0x65, 0x73, 0, 1};
        message.attribute(NDA_LLADDR, mac, sizeof mac);
    }
    if (confirmedTicks) {
        nda_cacheinfo cache{};
        cache.ndm_confirmed = *confirmedTicks;
        cache.ndm_used = 1; // the other counters must not be taken for it
        cache.ndm_updated = 2;
        message.attribute(NDA_CACHEINFO, &cache, sizeof cache);
    }
    return message.bytes();
}

// What counts is a hardware address on an IPv4 entry: a stale one is still Resolved. The IPv6
// message is dropped in parsing, hence three entries from four messages, and its address then
// looks the same as one that was never listed.
TEST(Neighbours, OnlyAnEntryWithAHardwareAddressIsResolved)
{
    const std::string dump = NeighbourMessage("198.18.1.1", NUD_STALE, true) +
                             NeighbourMessage("198.18.1.3", NUD_FAILED, false) +
                             NeighbourMessage("198.18.1.4", NUD_INCOMPLETE, false) +
                             NeighbourMessage("198.18.1.5", NUD_REACHABLE, true, AF_INET6);
    const auto neighbours = ParseRtnlNeighbours(dump);
    ASSERT_EQ(neighbours.size(), 3u);
    EXPECT_EQ(neighbours[0].index, 2);
    EXPECT_EQ(NeighbourEntryOf(neighbours, NetlinkMessage::Ip("198.18.1.1")).status, NeighbourStatus::Resolved);
    EXPECT_EQ(NeighbourEntryOf(neighbours, NetlinkMessage::Ip("198.18.1.3")).status, NeighbourStatus::Unresolved);
    EXPECT_EQ(NeighbourEntryOf(neighbours, NetlinkMessage::Ip("198.18.1.4")).status, NeighbourStatus::Unresolved);
    EXPECT_EQ(NeighbourEntryOf(neighbours, NetlinkMessage::Ip("198.18.1.5")).status, NeighbourStatus::Unresolved);
    EXPECT_EQ(NeighbourEntryOf(neighbours, NetlinkMessage::Ip("198.18.1.9")).status, NeighbourStatus::Unresolved);
}

// The kernel gives the age in ticks, converted as ticks * 1000 / hz. With 100 ticks a second, 300
// ticks are 3000 ms and 50 are 500 ms.
TEST(Neighbours, TheConfirmationAgeComesFromTheKernelsClockTicks)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    // hz is a divisor in the table below, and sysconf returns -1 on failure.
    ASSERT_GT(hz, 0);
    const struct {
        const char* address;
        std::optional<std::uint32_t> ticks;
        // The largest tick count gives 42949672950 ms at 100 ticks a second, beyond an int, so the
        // result is held at INT_MAX instead of wrapping to a false age.
        std::optional<int> confirmedAgoMs;
    } cases[] = {
        {"198.18.2.1", static_cast<std::uint32_t>(3 * hz), 3000},
        {"198.18.2.2", static_cast<std::uint32_t>(hz / 2), static_cast<int>(hz / 2 * 1000 / hz)},
        {"198.18.2.3", 0u, 0},
        {"198.18.2.4", 0xFFFFFFFFu, static_cast<int>(std::min<long long>(0xFFFFFFFFll * 1000 / hz, INT_MAX))},
        {"198.18.2.5", std::nullopt, std::nullopt}, // no cache information given
    };
    std::string dump;
    for (const auto& c : cases)
        dump += NeighbourMessage(c.address, NUD_REACHABLE, true, AF_INET, c.ticks);
    const auto neighbours = ParseRtnlNeighbours(dump);
    for (const auto& c : cases) {
        const NeighbourEntry entry = NeighbourEntryOf(neighbours, NetlinkMessage::Ip(c.address));
        EXPECT_EQ(entry.status, NeighbourStatus::Resolved) << c.address;
        EXPECT_EQ(entry.confirmedAgoMs, c.confirmedAgoMs) << c.address;
    }
    // A failed entry's last confirmation says nothing about the address now.
    const auto failed = ParseRtnlNeighbours(NeighbourMessage("198.18.2.9", NUD_FAILED, false, AF_INET, 5u));
    // The message does carry 5 ticks, but the entry is unresolved and so reports no age.
    EXPECT_EQ(NeighbourEntryOf(failed, NetlinkMessage::Ip("198.18.2.9")).confirmedAgoMs, std::nullopt);
    // A cache record cut short is not read.
    NetlinkMessage cut(RTM_NEWNEIGH, ndmsg{AF_INET, 0, 0, 2, NUD_REACHABLE, 0, 0});
    cut.ipv4(NDA_DST, "198.18.2.8");
    // Eight bytes, half of the 16 in nda_cacheinfo.
    const std::uint32_t half[2] = {7, 7};
    cut.attribute(NDA_CACHEINFO, half, sizeof half);
    ASSERT_EQ(ParseRtnlNeighbours(cut.bytes()).size(), 1u);
    // The neighbour itself is kept. In the parsed record -1 stands for no age, while
    // NeighbourEntryOf gives an empty optional.
    EXPECT_EQ(ParseRtnlNeighbours(cut.bytes())[0].confirmedAgoMs, -1);
}

// Tries each shorter length, zero included. The bound leaves open whether a shortened message
// still yields its entry; it forbids entries made up from leftovers.
TEST(Neighbours, ATruncatedDumpEndsTheParse)
{
    const std::string whole = NeighbourMessage("198.18.1.1", NUD_REACHABLE, true);
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_LE(ParseRtnlNeighbours(whole.substr(0, size)).size(), 1u);
}

TEST(Links, FlagsAndOperationalStateAreRead)
{
    ifinfomsg info{};
    info.ifi_index = 3;
    info.ifi_flags = IFF_UP | IFF_LOWER_UP;
    NetlinkMessage message(RTM_NEWLINK, info);
    message.text(IFLA_IFNAME, "lan0");
    // IFLA_OPERSTATE is a single byte, so it is added with length 1 and not as a 32-bit value.
    const unsigned char oper = IF_OPER_UP;
    message.attribute(IFLA_OPERSTATE, &oper, 1);
    const auto links = ParseRtnlLinks(message.bytes());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].operState, IF_OPER_UP);
    // Runs the parsed link through LinkStatusOf, so flags, name and state must all have come out
    // of the message.
    EXPECT_EQ(LinkStatusOf(links, "lan0"), LinkStatus::Up);
}

// Builds the kernel's answer to a route lookup from the addresses given. Tests leave out an
// attribute to see what its absence means.
std::string RouteReply(std::initializer_list<std::pair<std::uint16_t, const char*>> addresses, int oif,
                       unsigned char family = AF_INET)
{
    rtmsg info{};
    info.rtm_family = family;
    info.rtm_dst_len = 32;
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_type = RTN_UNICAST;
    NetlinkMessage message(RTM_NEWROUTE, info, 0);
    message.u32(RTA_TABLE, RT_TABLE_MAIN);
    for (const auto& [type, dotted] : addresses)
        message.ipv4(type, dotted);
    // Interface indexes start at 1, so 0 is free to mean a reply without RTA_OIF.
    if (oif)
        message.u32(RTA_OIF, static_cast<std::uint32_t>(oif));
    return message.bytes();
}

TEST(RouteReply, OutputInterfaceSourceAndNextHopAreRead)
{
    const auto via = ParseRtnlRoute(
        RouteReply({{RTA_DST, "203.0.113.9"}, {RTA_PREFSRC, "198.18.3.2"}, {RTA_GATEWAY, "198.18.3.1"}}, 4));
    // Stops here on no route, since the lines below dereference the result.
    ASSERT_TRUE(via);
    EXPECT_EQ(via->outputIndex, 4);
    EXPECT_EQ(via->source, NetlinkMessage::Ip("198.18.3.2"));
    EXPECT_EQ(via->gateway, NetlinkMessage::Ip("198.18.3.1"));

    const auto direct = ParseRtnlRoute(RouteReply({{RTA_DST, "198.18.3.7"}, {RTA_PREFSRC, "198.18.3.2"}}, 4));
    ASSERT_TRUE(direct);
    // Without RTA_GATEWAY the next hop is 0: the destination is on the link itself.
    EXPECT_EQ(direct->gateway, 0u);

    // No route: the kernel's error, a reply without an interface, another family, nothing at all.
    for (const std::string& none : {ErrorMessage(ENETUNREACH), RouteReply({{RTA_DST, "203.0.113.9"}}, 0),
                                    RouteReply({{RTA_GATEWAY, "198.18.3.1"}}, 4, AF_INET6), std::string()})
        EXPECT_FALSE(ParseRtnlRoute(none)) << none.size();
}

// RTA_OIF is appended last, so the longer prefixes still hold the source and the gateway; they
// must give no route all the same, rather than a half-filled one. substr copies exactly `size`
// bytes, so no later part of the message lies behind them.
TEST(RouteReply, ATruncatedReplyIsNoRouteAndReadsNothingBeyond)
{
    const std::string whole =
        RouteReply({{RTA_DST, "203.0.113.9"}, {RTA_PREFSRC, "198.18.3.2"}, {RTA_GATEWAY, "198.18.3.1"}}, 4);
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ParseRtnlRoute(whole.substr(0, size))) << size;
}

} // namespace
