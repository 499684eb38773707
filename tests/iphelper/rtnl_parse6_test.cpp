// The IPv6 rtnetlink parsers on dumps built in memory, byte for byte as the kernel sends them, and
// on damaged ones: nothing is read past the bytes given.
#include "platform/iphelper/rtnl_parse6.h"
#include "tests/iphelper/netlink_builder.h"

#include <linux/if_addr.h>
#include <linux/icmpv6.h>
#include <linux/neighbour.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using nktest::NetlinkMessage;

namespace {

// Builds IPv6 address, route and neighbour messages from small header helpers plus attributes
// chained on NetlinkMessage, then checks what the three parsers make of the bytes. The helpers
// zero the kernel struct and set the fields a test varies; whatever the header cannot hold, such
// as the address, gateway or lifetimes, has to be added as an attribute. Tables hold entries to
// keep beside entries to leave out, and further tests damage a dump by cutting it or by
// overstating an attribute's length.
ifaddrmsg Address6(int index, unsigned char prefix, unsigned char headerFlags = 0, unsigned char family = AF_INET6)
{
    ifaddrmsg info{};
    info.ifa_family = family;
    info.ifa_prefixlen = prefix;
    info.ifa_flags = headerFlags;
    info.ifa_index = static_cast<unsigned>(index);
    return info;
}

// With the defaults this is a default route: destination length 0, unicast, main table. A test for
// a refused route changes one of these at a time, so a failure points at the condition that was
// missed.
rtmsg Route6(unsigned char protocol, unsigned char dstLength = 0, unsigned char table = RT_TABLE_MAIN,
             unsigned char type = RTN_UNICAST, unsigned char family = AF_INET6)
{
    rtmsg route{};
    route.rtm_family = family;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = type;
    route.rtm_protocol = protocol;
    return route;
}

ndmsg Neighbour6(int index, std::uint16_t state, std::uint8_t flags = 0, unsigned char family = AF_INET6)
{
    ndmsg info{};
    info.ndm_family = family;
    info.ndm_ifindex = index;
    info.ndm_state = state;
    info.ndm_flags = flags;
    return info;
}

// Both values are in seconds, and ifa_prefered is the kernel's own spelling. The two timestamps of
// the struct stay zero.
ifa_cacheinfo Lifetimes(std::uint32_t preferred, std::uint32_t valid)
{
    ifa_cacheinfo info{};
    info.ifa_prefered = preferred;
    info.ifa_valid = valid;
    return info;
}

// The kernel reports route expiry and neighbour ages in clock ticks, not seconds. Asking sysconf
// for the rate keeps the expected values right on any system: at 100 ticks a second, 1800 s is
// sent as 180000.
long Ticks() { return ::sysconf(_SC_CLK_TCK); }

// The tests here look only at whether a hardware address is present, not at its bytes.
const unsigned char Mac[6] = {0x02, 0x6b, 0x65, 0x73, 0x00, 0x01};

TEST(RtnlAddresses6, FlagsLifetimesAndTheOwnAddressOfEachEntry)
{
    // The defaults after kept let a row for a refused entry stop at false; its remaining fields
    // are not looked at.
    struct Case {
        const char* what;
        std::string message;
        bool kept = false;
        const char* address = nullptr;
        unsigned flags = 0;
        std::uint32_t preferred = 0, valid = 0;
    };
    const auto slaac = Lifetimes(3600, 7200);
    // Attached below with a length of 4, so just the preferred field is there. A parser that took
    // it would report 1 second in place of Ipv6Forever.
    const auto shortInfo = Lifetimes(1, 2);
    // The header has eight bits for flags, so IFA_F_MANAGETEMPADDR (0x100) and IFA_F_NOPREFIXROUTE
    // (0x200) can arrive in IFA_FLAGS alone. In the third row the header says 0x40 and the
    // attribute 0x244, and the attribute must win; without one, as in the permanent row, the
    // header's flags stand. Without IFA_CACHEINFO both lifetimes are Ipv6Forever.
    const Case cases[] = {
        {"learnt by SLAAC: dynamic, with lifetimes",
         NetlinkMessage(RTM_NEWADDR, Address6(2, 64))
             .ipv6(IFA_ADDRESS, "2001:2:0:1::10")
             .attribute(IFA_CACHEINFO, &slaac, sizeof slaac)
             .u32(IFA_FLAGS, IFA_F_MANAGETEMPADDR)
             .bytes(),
         true, "2001:2:0:1::10", IFA_F_MANAGETEMPADDR, 3600, 7200},
        {"set by hand: permanent, forever", NetlinkMessage(RTM_NEWADDR, Address6(2, 64, IFA_F_PERMANENT)).ipv6(IFA_ADDRESS, "fe80::1").bytes(),
         true, "fe80::1", IFA_F_PERMANENT, Ipv6Forever, Ipv6Forever},
        {"IFA_FLAGS has the bits beyond the header's eight",
         NetlinkMessage(RTM_NEWADDR, Address6(2, 64, IFA_F_TENTATIVE))
             .ipv6(IFA_ADDRESS, "2001:2:0:1::11")
             .u32(IFA_FLAGS, IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_NOPREFIXROUTE)
             .bytes(),
         true, "2001:2:0:1::11", IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_NOPREFIXROUTE, Ipv6Forever, Ipv6Forever},
        {"duplicate found and deprecated",
         NetlinkMessage(RTM_NEWADDR, Address6(3, 48, IFA_F_DADFAILED | IFA_F_DEPRECATED)).ipv6(IFA_ADDRESS, "fd00::5").bytes(),
         true, "fd00::5", IFA_F_DADFAILED | IFA_F_DEPRECATED, Ipv6Forever, Ipv6Forever},
        {"point-to-point: ours is IFA_LOCAL, whichever comes first",
         NetlinkMessage(RTM_NEWADDR, Address6(9, 128)).ipv6(IFA_ADDRESS, "2001:db8::1").ipv6(IFA_LOCAL, "2001:db8::2").bytes(),
         true, "2001:db8::2", 0, Ipv6Forever, Ipv6Forever},
        {"lifetimes cut short are left at forever",
         NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).ipv6(IFA_ADDRESS, "2001:db8::3").attribute(IFA_CACHEINFO, &shortInfo, 4).bytes(),
         true, "2001:db8::3", 0, Ipv6Forever, Ipv6Forever},
        {"IPv4 entry", NetlinkMessage(RTM_NEWADDR, Address6(2, 24, 0, AF_INET)).ipv4(IFA_ADDRESS, "198.18.1.50").bytes(), false},
        {"no address at all", NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).u32(IFA_FLAGS, 0).bytes(), false},
        {"address shorter than sixteen bytes",
         NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).attribute(IFA_ADDRESS, "\xfe\x80\0\0", 4).bytes(), false},
        {"not an address message", NetlinkMessage(RTM_DELADDR, Address6(2, 64)).ipv6(IFA_ADDRESS, "2001:db8::4").bytes(), false},
    };
    for (const Case& c : cases) {
        const auto addresses = ParseRtnlAddresses6(c.message + nktest::DoneMessage());
        // A fatal check, because addresses[0] below would read past an empty vector if a wanted
        // entry were lost.
        ASSERT_EQ(addresses.size(), c.kept ? 1u : 0u) << c.what;
        if (!c.kept)
            continue;
        EXPECT_EQ(addresses[0].address, NetlinkMessage::Ip6(c.address)) << c.what;
        EXPECT_EQ(addresses[0].flags, c.flags) << c.what;
        EXPECT_EQ(addresses[0].preferredSeconds, c.preferred) << c.what;
        EXPECT_EQ(addresses[0].validSeconds, c.valid) << c.what;
    }
}

TEST(RtnlAddresses6, IndexAndPrefixInKernelOrder)
{
    // There is no closing message here: the parser must give its entries without one.
    const std::string dump = NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).ipv6(IFA_ADDRESS, "2001:2:0:1::10").bytes() +
        NetlinkMessage(RTM_NEWADDR, Address6(3, 10)).ipv6(IFA_ADDRESS, "fe80::2").bytes();
    const auto addresses = ParseRtnlAddresses6(dump);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].index, 2);
    EXPECT_EQ(addresses[0].prefixLength, 64);
    EXPECT_EQ(addresses[1].index, 3);
    EXPECT_EQ(addresses[1].prefixLength, 10);
}

// Whatever the cut, each parser gives the whole entries before it and reads nothing past it (the
// copy has exactly the cut's size, so the address sanitizer sees any read beyond).
TEST(RtnlDumps6, CutDumpGivesTheWholeEntriesBeforeTheCut)
{
    const auto lifetimes = Lifetimes(10, 20);
    const std::vector<std::string> addressMessages = {
        NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).ipv6(IFA_ADDRESS, "2001:db8::1").attribute(IFA_CACHEINFO, &lifetimes, sizeof lifetimes).bytes(),
        NetlinkMessage(RTM_NEWADDR, Address6(2, 64)).u32(IFA_FLAGS, IFA_F_TENTATIVE).ipv6(IFA_ADDRESS, "2001:db8::2").bytes(),
    };
    const std::vector<std::string> routeMessages = {
        NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_RA)).u32(RTA_OIF, 2).ipv6(RTA_GATEWAY, "fe80::1").bytes(),
        NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_BOOT)).u32(RTA_OIF, 3).ipv6(RTA_GATEWAY, "fe80::2").bytes(),
    };
    const std::vector<std::string> neighbourMessages = {
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_REACHABLE)).ipv6(NDA_DST, "fe80::1").attribute(NDA_LLADDR, Mac, sizeof Mac).bytes(),
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_STALE)).ipv6(NDA_DST, "fe80::2").bytes(),
    };
    // The messages are held by reference, so the three vectors above have to outlive the table.
    // The parsers return vectors of different types; lambdas without captures reduce them to a
    // size and fit one plain function pointer.
    struct Table {
        const char* what;
        const std::vector<std::string>& messages;
        std::size_t (*count)(std::string_view);
    };
    const Table tables[] = {
        {"addresses", addressMessages, [](std::string_view b) { return ParseRtnlAddresses6(b).size(); }},
        {"routers", routeMessages, [](std::string_view b) { return ParseRtnlDefaultRouters6(b).size(); }},
        {"neighbours", neighbourMessages, [](std::string_view b) { return ParseRtnlNeighbours6(b).size(); }},
    };
    for (const Table& t : tables) {
        const std::string dump = t.messages[0] + t.messages[1];
        for (std::size_t cut = 0; cut <= dump.size(); ++cut) {
            // Two comparisons add up as 0 or 1 each. With a first message of 60 bytes and a dump
            // of 120, cuts 0 to 59 give 0, cuts 60 to 119 give 1 and cut 120 gives 2. The loop
            // therefore has to include dump.size() itself.
            const std::size_t whole = (cut >= t.messages[0].size()) + (cut >= dump.size());
            auto copy = std::make_unique<char[]>(cut);
            std::memcpy(copy.get(), dump.data(), cut);
            ASSERT_EQ(t.count(std::string_view(copy.get(), cut)), whole) << t.what << " cut at " << cut;
        }
    }
}

TEST(RtnlAddresses6, AttributeLongerThanItsMessageEndsTheAttributesOnly)
{
    // The false length of 400 runs beyond the first message and over the second. The address
    // stands before it and so is already read; the second message must still be found, which works
    // if the step to it uses the message's own length and not the attribute's.
    const std::string dump = NetlinkMessage(RTM_NEWADDR, Address6(2, 64))
                                 .ipv6(IFA_ADDRESS, "2001:db8::1")
                                 .lyingAttribute(IFA_FLAGS, 400)
                                 .bytes() +
        NetlinkMessage(RTM_NEWADDR, Address6(3, 64)).ipv6(IFA_ADDRESS, "2001:db8::2").bytes();
    const auto addresses = ParseRtnlAddresses6(dump);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].address, NetlinkMessage::Ip6("2001:db8::1"));
    // The damaged IFA_FLAGS counts as absent, which leaves the header's flags, here 0.
    EXPECT_EQ(addresses[0].flags, 0u);
    EXPECT_EQ(addresses[1].index, 3);
}

TEST(RtnlRouters6, DefaultRoutersOfTheMainTableAndWhetherAnAdvertisementTaughtThem)
{
    struct Case {
        const char* what;
        std::string dump;
        std::vector<RtnlRouter6> expected;
    };
    rta_cacheinfo expiring{};
    // Sent in ticks and expected back in milliseconds: at 100 ticks a second, 180000 goes in and
    // 1800 * 1000 comes out.
    expiring.rta_expires = static_cast<std::int32_t>(1800 * Ticks());
    const std::uint8_t high = ICMPV6_ROUTER_PREF_HIGH;
    // Returns the builder, not its bytes, so a row can append a preference or lifetime. The
    // deduced return type is a value, so the result does not refer to the temporary made inside.
    auto via = [](const rtmsg& route, int oif, const char* gateway) {
        return NetlinkMessage(RTM_NEWROUTE, route).u32(RTA_TABLE, route.rtm_table).u32(RTA_OIF, oif).ipv6(RTA_GATEWAY, gateway);
    };
    RtnlRouter6 learnt{2, NetlinkMessage::Ip6("fe80::1"), true, ICMPV6_ROUTER_PREF_HIGH, 1800 * 1000};
    // Without RTA_PREF the preference is 0, and without RTA_CACHEINFO the expiry is -1, which
    // keeps "no lifetime" apart from "expires now". The multipath hops below expect the same two
    // values.
    RtnlRouter6 fixed{3, NetlinkMessage::Ip6("2001:db8::1"), false, 0, -1};
    const std::string hops = nktest::NextHop(2, "fe80::1") + nktest::NextHop(4, "fe80::4");
    // The refused rows carry an otherwise usable route where they can: the unreachable one has a
    // gateway and interface and must fall by its type alone. A two-byte gateway is dropped with
    // its route, not padded to sixteen. A multipath route has no RTA_OIF or RTA_GATEWAY of its
    // own; its hops bring both, while RTPROT_RA in the shared header marks both hops as learnt.
    const Case cases[] = {
        {"learnt from an advertisement, with preference and lifetime",
         via(Route6(RTPROT_RA), 2, "fe80::1").attribute(RTA_PREF, &high, 1).attribute(RTA_CACHEINFO, &expiring, sizeof expiring).bytes(),
         {learnt}},
        {"set by hand", via(Route6(RTPROT_BOOT), 3, "2001:db8::1").bytes(), {fixed}},
        {"another table", via(Route6(RTPROT_RA, 0, 100), 2, "fe80::1").bytes(), {}},
        {"not a default route", via(Route6(RTPROT_RA, 64), 2, "fe80::1").bytes(), {}},
        {"unreachable default", via(Route6(RTPROT_BOOT, 0, RT_TABLE_MAIN, RTN_UNREACHABLE), 2, "fe80::1").bytes(), {}},
        {"IPv4 default", NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_BOOT, 0, RT_TABLE_MAIN, RTN_UNICAST, AF_INET))
                             .u32(RTA_OIF, 2).ipv4(RTA_GATEWAY, "198.18.1.1").bytes(), {}},
        {"default without a router (point-to-point)", NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_BOOT)).u32(RTA_OIF, 9).bytes(), {}},
        {"gateway cut short", NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_RA)).u32(RTA_OIF, 2).attribute(RTA_GATEWAY, "\xfe\x80", 2).bytes(), {}},
        {"multipath: every hop through its own interface",
         NetlinkMessage(RTM_NEWROUTE, Route6(RTPROT_RA)).attribute(RTA_MULTIPATH, hops.data(), hops.size()).bytes(),
         {{2, NetlinkMessage::Ip6("fe80::1"), true, 0, -1}, {4, NetlinkMessage::Ip6("fe80::4"), true, 0, -1}}},
    };
    for (const Case& c : cases) {
        const auto routers = ParseRtnlDefaultRouters6(c.dump + nktest::DoneMessage());
        ASSERT_EQ(routers.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < routers.size(); ++i) {
            EXPECT_EQ(routers[i].index, c.expected[i].index) << c.what;
            EXPECT_EQ(routers[i].gateway, c.expected[i].gateway) << c.what;
            EXPECT_EQ(routers[i].fromAdvertisement, c.expected[i].fromAdvertisement) << c.what;
            EXPECT_EQ(routers[i].preference, c.expected[i].preference) << c.what;
            EXPECT_EQ(routers[i].expiresInMs, c.expected[i].expiresInMs) << c.what;
        }
    }
}

TEST(RtnlNeighbours6, StateHardwareRouterFlagAndConfirmation)
{
    nda_cacheinfo seen{};
    // An age, not a point in time: two seconds' worth of ticks must come out as 2000 ms.
    seen.ndm_confirmed = static_cast<std::uint32_t>(2 * Ticks());
    // Four entries, two to keep. The incomplete one stays although it has no hardware address,
    // since its NDA_DST says whom it is about; the stale one has a hardware address but no NDA_DST
    // and goes. The refused entries come last, so the kept ones are at 0 and 1.
    const std::string dump =
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_REACHABLE, NTF_ROUTER))
            .ipv6(NDA_DST, "fe80::1")
            .attribute(NDA_LLADDR, Mac, sizeof Mac)
            .attribute(NDA_CACHEINFO, &seen, sizeof seen)
            .bytes() +
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_INCOMPLETE)).ipv6(NDA_DST, "2001:db8::9").bytes() +
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_REACHABLE, 0, AF_INET)).ipv4(NDA_DST, "198.18.1.1").bytes() +
        NetlinkMessage(RTM_NEWNEIGH, Neighbour6(2, NUD_STALE)).attribute(NDA_LLADDR, Mac, sizeof Mac).bytes() +
        nktest::DoneMessage();
    const auto neighbours = ParseRtnlNeighbours6(dump);
    ASSERT_EQ(neighbours.size(), 2u) << "the IPv4 entry and the one without an address are left out";
    EXPECT_EQ(neighbours[0].address, NetlinkMessage::Ip6("fe80::1"));
    EXPECT_EQ(neighbours[0].index, 2);
    EXPECT_EQ(neighbours[0].state, NUD_REACHABLE);
    EXPECT_TRUE(neighbours[0].hasHardware);
    EXPECT_TRUE(neighbours[0].isRouter);
    EXPECT_EQ(neighbours[0].confirmedAgoMs, 2000);
    EXPECT_EQ(neighbours[1].state, NUD_INCOMPLETE);
    EXPECT_FALSE(neighbours[1].hasHardware);
    EXPECT_FALSE(neighbours[1].isRouter);
    // Without NDA_CACHEINFO the age is -1; 0 would read as confirmed just now.
    EXPECT_EQ(neighbours[1].confirmedAgoMs, -1);
}

} // namespace
