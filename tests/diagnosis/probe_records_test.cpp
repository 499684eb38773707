// What the probes make of the kernel's records and of DNS datagrams, from bytes built in memory.

#include "platform/iphelper/rtnl_parse.h"
#include "platform/probes/dns_message.h"
#include "platform/probes/network_probes.h"
#include "tests/iphelper/netlink_builder.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/neighbour.h>

#include <string>

namespace {

using namespace platform;
using nktest::NetlinkMessage;

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(DnsQueryMessage, AsksForTheNamesAddressWithRecursion)
{
    const std::string expected = Bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + "\3srv\3lab" +
                                 Bytes({0, 0, 1, 0, 1});
    EXPECT_EQ(DnsQueryMessage(0x1234, "srv.lab"), expected);
    EXPECT_EQ(DnsQueryMessage(0x1234, "srv.lab."), expected);
}

TEST(DnsQueryMessage, AsksForTheRootsServersWhenThereIsNoUsableName)
{
    const std::string root = Bytes({0xAB, 0xCD, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1});
    for (const std::string& name : {std::string(), std::string("a..b"), std::string(".lab"), std::string("lab.."),
                                   std::string(64, 'x') + ".lab", std::string(200, 'a') + "." + std::string(60, 'b')})
        EXPECT_EQ(DnsQueryMessage(0xABCD, name), root) << name;
    // The longest labels DNS allows still ask for the name.
    EXPECT_EQ(DnsQueryMessage(1, std::string(63, 'x')).size(), 12u + 65u + 4u);
}

TEST(IsDnsReplyTo, AnyResponseWithOurIdentifierCounts)
{
    const std::string header = Bytes({0x12, 0x34, 0x81, 0x83, 0, 1, 0, 0, 0, 0, 0, 0}); // NXDOMAIN
    EXPECT_TRUE(IsDnsReplyTo(header, 0x1234));
    EXPECT_TRUE(IsDnsReplyTo(Bytes({0x12, 0x34, 0x81, 0x85, 0, 0, 0, 0, 0, 0, 0, 0}), 0x1234)); // REFUSED
    EXPECT_FALSE(IsDnsReplyTo(header, 0x1235));
    EXPECT_FALSE(IsDnsReplyTo(Bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}), 0x1234)); // a query
    EXPECT_FALSE(IsDnsReplyTo(header.substr(0, 11), 0x1234));
}

RtnlLink Link(const char* name, unsigned flags, int operState)
{
    RtnlLink link;
    link.name = name;
    link.flags = flags;
    link.operState = operState;
    return link;
}

TEST(LinkStatusOf, CarrierAndOperationalStateDecide)
{
    const std::vector<RtnlLink> links{
        Link("up", IFF_UP | IFF_LOWER_UP, IF_OPER_UP),
        Link("unknown-oper", IFF_UP | IFF_LOWER_UP, IF_OPER_UNKNOWN),
        Link("no-carrier", IFF_UP, IF_OPER_LOWERLAYERDOWN),
        Link("admin-down", IFF_LOWER_UP, IF_OPER_DOWN),
        Link("dormant", IFF_UP | IFF_LOWER_UP, IF_OPER_DORMANT),
    };
    EXPECT_EQ(LinkStatusOf(links, "up"), LinkStatus::Up);
    EXPECT_EQ(LinkStatusOf(links, "unknown-oper"), LinkStatus::Up);
    EXPECT_EQ(LinkStatusOf(links, "no-carrier"), LinkStatus::Down);
    EXPECT_EQ(LinkStatusOf(links, "admin-down"), LinkStatus::Down);
    EXPECT_EQ(LinkStatusOf(links, "dormant"), LinkStatus::Down);
    EXPECT_EQ(LinkStatusOf(links, "gone"), LinkStatus::Unknown);
}

std::string NeighbourMessage(const char* dotted, std::uint16_t state, bool withHardware, unsigned char family = AF_INET)
{
    ndmsg info{};
    info.ndm_family = family;
    info.ndm_ifindex = 2;
    info.ndm_state = state;
    NetlinkMessage message(RTM_NEWNEIGH, info);
    message.ipv4(NDA_DST, dotted);
    if (withHardware) {
        const unsigned char mac[6] = {2, 0x6b, 0x65, 0x73, 0, 1};
        message.attribute(NDA_LLADDR, mac, sizeof mac);
    }
    return message.bytes();
}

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
    const unsigned char oper = IF_OPER_UP;
    message.attribute(IFLA_OPERSTATE, &oper, 1);
    const auto links = ParseRtnlLinks(message.bytes());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].operState, IF_OPER_UP);
    EXPECT_EQ(LinkStatusOf(links, "lan0"), LinkStatus::Up);
}

} // namespace
