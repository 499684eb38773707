// The IPv6 facts put together from parsed dumps: scopes, address texts, the join of addresses and
// routers to their adapters, and the one neighbour rule for both families.
#include "platform/iphelper/ipv6_facts.h"
#include "tests/iphelper/netlink_builder.h"

#include <linux/neighbour.h>
#include <net/if_arp.h>

#include <gtest/gtest.h>

using namespace platform;
using nktest::NetlinkMessage;

namespace {

// The addresses sit at the edges of the ranges. Link-local is fe80::/10, so febf:ffff::1 is still
// inside and fec0::1 is just outside; unique local is fc00::/7, which takes in both fc and fd;
// global unicast is 2000::/3, so 3fff:ffff::1 belongs and 4000::1 does not. An IPv4-mapped address
// counts as Other, not by the IPv4 address inside it.
TEST(Ipv6Facts, ScopeOfAnAddress)
{
    const struct {
        const char* address;
        Ipv6Scope scope;
    } cases[] = {
        {"fe80::1", Ipv6Scope::LinkLocal},        {"febf:ffff::1", Ipv6Scope::LinkLocal},
        {"fec0::1", Ipv6Scope::Other},            // site-local, long deprecated
        {"fc00::1", Ipv6Scope::UniqueLocal},      {"fd6b:6573::10", Ipv6Scope::UniqueLocal},
        {"2001:2:0:1::10", Ipv6Scope::Global},    {"3fff:ffff::1", Ipv6Scope::Global},
        {"4000::1", Ipv6Scope::Other},            {"::1", Ipv6Scope::Loopback},
        {"::", Ipv6Scope::Other},                 {"ff02::1", Ipv6Scope::Other},
        {"::ffff:198.18.1.2", Ipv6Scope::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScopeOf(NetlinkMessage::Ip6(c.address)), c.scope) << c.address;
}

TEST(Ipv6Facts, TextNamesTheInterfaceOfALinkLocalAddressOnly)
{
    // The text is the shortest form rather than the one given, and without an interface name no %
    // suffix appears, even for a link-local address.
    EXPECT_EQ(Ipv6Text(NetlinkMessage::Ip6("fe80::0:1")), "fe80::1");
    EXPECT_EQ(Ipv6Text(NetlinkMessage::Ip6("fe80::1"), "lan0"), "fe80::1%lan0");
    EXPECT_EQ(Ipv6Text(NetlinkMessage::Ip6("2001:2:0:1::1"), "lan0"), "2001:2:0:1::1");
}

// Fields not set here, such as alias and hasDevice, keep the defaults of RtnlLink.
RtnlLink Link(int index, const char* name, unsigned short type = ARPHRD_ETHER)
{
    RtnlLink link;
    link.index = index;
    link.name = name;
    link.type = type;
    return link;
}

// State and hardware are separate arguments so that a test can pair them in ways that disagree,
// such as NUD_REACHABLE without a hardware address.
RtnlNeighbour6 Entry6(int index, const char* address, unsigned state, bool hardware, int confirmedAgoMs = -1)
{
    RtnlNeighbour6 entry;
    entry.index = index;
    entry.address = NetlinkMessage::Ip6(address);
    entry.state = state;
    entry.hasHardware = hardware;
    entry.confirmedAgoMs = confirmedAgoMs;
    return entry;
}

// The same link-local router on two segments: each adapter gets its own router and that
// segment's neighbour entry; loopback and addresses of unknown interfaces are left out.
TEST(Ipv6Facts, AddressesAndRoutersJoinTheirAdapters)
{
    const std::vector<RtnlLink> links = {Link(1, "lo", ARPHRD_LOOPBACK), Link(2, "lan0"), Link(5, "wlan0")};
    // Index 1 is the loopback link and index 7 is in no link at all; the two entries for index 2
    // are the ones that must survive, in this order.
    std::vector<RtnlAddress6> addresses(4);
    addresses[0].index = 1;
    addresses[0].address = NetlinkMessage::Ip6("::1");
    addresses[1].index = 2;
    addresses[1].address = NetlinkMessage::Ip6("fe80::10");
    addresses[2].index = 7;
    addresses[2].address = NetlinkMessage::Ip6("2001:db8::7");
    addresses[3].index = 2;
    addresses[3].address = NetlinkMessage::Ip6("2001:2:0:1::10");
    const std::vector<RtnlRouter6> routers = {{2, NetlinkMessage::Ip6("fe80::1"), true, 0, 1000},
                                              {5, NetlinkMessage::Ip6("fe80::1"), false, 0, -1}};
    // Listed in the opposite order to the routers and with the same address in both entries. A
    // join by position, or by address alone, would give lan0 the failed entry that belongs to
    // wlan0.
    const std::vector<RtnlNeighbour6> neighbours = {Entry6(5, "fe80::1", NUD_FAILED, false),
                                                    Entry6(2, "fe80::1", NUD_REACHABLE, true, 1500)};

    const auto adapters = BuildIpv6Adapters(links, addresses, routers, neighbours);
    // lan0 and wlan0 remain: loopback is dropped, and the address on index 7 must not create an
    // adapter.
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, "lan0");
    ASSERT_EQ(adapters[0].addresses.size(), 2u);
    EXPECT_EQ(adapters[0].addresses[0].address, NetlinkMessage::Ip6("fe80::10"));
    EXPECT_EQ(adapters[0].addresses[1].address, NetlinkMessage::Ip6("2001:2:0:1::10"));
    ASSERT_EQ(adapters[0].routers.size(), 1u);
    EXPECT_TRUE(adapters[0].routers[0].route.fromAdvertisement);
    EXPECT_TRUE(adapters[0].routers[0].neighbour.resolved);
    // 1500 is set on the entry of interface 2 alone, which shows that the neighbour was matched by
    // interface as well as by address.
    EXPECT_EQ(adapters[0].routers[0].neighbour.confirmedAgoMs, 1500);

    EXPECT_EQ(adapters[1].name, "wlan0");
    // An adapter without addresses is still listed, and still gets its router.
    EXPECT_TRUE(adapters[1].addresses.empty());
    ASSERT_EQ(adapters[1].routers.size(), 1u);
    // Found and resolved are separate answers: the failed entry exists, so it is found and its
    // state is passed on, but it gives no hardware address to reach the router by.
    EXPECT_TRUE(adapters[1].routers[0].neighbour.found);
    EXPECT_FALSE(adapters[1].routers[0].neighbour.resolved);
    EXPECT_EQ(adapters[1].routers[0].neighbour.state, NUD_FAILED);
}

// One rule for ARP and NDP entries: a state that holds a hardware address counts, a stale one too.
TEST(Ipv6Facts, NeighbourRuleIsTheSameForBothFamilies)
{
    // The last two rows show that neither half is enough alone: NUD_REACHABLE without a hardware
    // address is unresolved, and so is NUD_NONE with one.
    const struct {
        unsigned state;
        bool hardware;
        bool resolved;
    } cases[] = {
        {NUD_REACHABLE, true, true}, {NUD_STALE, true, true},       {NUD_DELAY, true, true},
        {NUD_PROBE, true, true},     {NUD_PERMANENT, true, true},   {NUD_INCOMPLETE, false, false},
        {NUD_FAILED, false, false},  {NUD_REACHABLE, false, false}, {NUD_NONE, true, false},
    };
    for (const auto& c : cases) {
        RtnlNeighbour four;
        four.address = NetlinkMessage::Ip("198.18.1.1");
        four.state = c.state;
        four.hasHardware = c.hardware;
        four.confirmedAgoMs = 700;
        const NeighbourFacts v4 = NeighbourFactsOf(std::vector<RtnlNeighbour>{four}, four.address);
        // The entry sits on interface 2 but is looked up with interface 0 and must be found, so 0
        // does not narrow the search to an interface.
        const NeighbourFacts v6 = NeighbourFactsOf(std::vector<RtnlNeighbour6>{Entry6(2, "fe80::1", c.state, c.hardware, 700)},
                                                   NetlinkMessage::Ip6("fe80::1"), 0);
        for (const NeighbourFacts& facts : {v4, v6}) {
            EXPECT_TRUE(facts.found) << c.state;
            EXPECT_EQ(facts.resolved, c.resolved) << c.state;
            EXPECT_EQ(facts.state, c.state);
            EXPECT_EQ(facts.confirmedAgoMs, 700);
        }
    }
    // Same address and a good state, but interface 3 is asked for while the entry is on 2.
    // Link-local addresses repeat from segment to segment, so a match here would report the wrong
    // router as reachable.
    EXPECT_FALSE(NeighbourFactsOf(std::vector<RtnlNeighbour6>{Entry6(2, "fe80::1", NUD_REACHABLE, true)},
                                  NetlinkMessage::Ip6("fe80::1"), 3)
                     .found)
        << "a link-local entry of another interface";
    EXPECT_FALSE(NeighbourFactsOf(std::vector<RtnlNeighbour>{}, NetlinkMessage::Ip("198.18.1.1")).found);
}

} // namespace
