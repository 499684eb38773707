// The rtnetlink dump parsers on dumps built in memory, byte for byte as the kernel sends them.
#include "platform/iphelper/rtnl_parse.h"
#include "tests/iphelper/netlink_builder.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <net/if_arp.h>

#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using nktest::NetlinkMessage;

namespace {

// Puts together link, IPv4 address and route dumps with NetlinkMessage and checks the entries that
// the parsers return, in order. Link, Address and Route fill the fixed kernel headers, and the
// tests add the attributes. LinkMessages is the shared sample: LinkDump joins it into one buffer,
// while the cut test also uses the separate pieces to know where messages end. ScanRtnlDump is
// tested last, for how a dump ended and not for its entries.
ifinfomsg Link(int index, unsigned short type)
{
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    info.ifi_type = type;
    return info;
}

ifaddrmsg Address(int index, unsigned char prefix, unsigned char family = AF_INET)
{
    ifaddrmsg info{};
    info.ifa_family = family;
    info.ifa_prefixlen = prefix;
    info.ifa_index = static_cast<unsigned>(index);
    return info;
}

// The defaults leave dstLength as the one thing that decides between a default route (0) and a
// subnet route. The header's table field is one byte, so larger table numbers need RTA_TABLE.
rtmsg Route(unsigned char dstLength, unsigned char table = RT_TABLE_MAIN, unsigned char type = RTN_UNICAST)
{
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = type;
    return route;
}

const unsigned char Mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// lo, enp0s3 (a real device), ppp0, then the end of the dump: one string per message.
std::vector<std::string> LinkMessages()
{
    // The second link alone carries IFLA_PARENT_DEV_NAME, and it alone is expected to have a
    // device. The cut test relies on the closing message being last.
    return {
        NetlinkMessage(RTM_NEWLINK, Link(1, ARPHRD_LOOPBACK)).text(IFLA_IFNAME, "lo").bytes(),
        NetlinkMessage(RTM_NEWLINK, Link(2, ARPHRD_ETHER))
            .text(IFLA_IFNAME, "enp0s3")
            .attribute(IFLA_ADDRESS, Mac, sizeof Mac)
            .text(IFLA_IFALIAS, "Uplink")
            .text(IFLA_PARENT_DEV_NAME, "0000:00:03.0")
            .bytes(),
        NetlinkMessage(RTM_NEWLINK, Link(9, ARPHRD_PPP)).text(IFLA_IFNAME, "ppp0").bytes(),
        nktest::DoneMessage(),
    };
}

std::string LinkDump()
{
    std::string dump;
    for (const std::string& message : LinkMessages())
        dump += message;
    return dump;
}

TEST(RtnlLinks, EveryLinkWithItsNameTypeHardwareAliasAndDevice)
{
    // Four messages give three links, as the closing one adds none.
    const auto links = ParseRtnlLinks(LinkDump());
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].name, "lo");
    EXPECT_EQ(links[0].type, ARPHRD_LOOPBACK);

    EXPECT_EQ(links[1].index, 2);
    EXPECT_EQ(links[1].name, "enp0s3");
    EXPECT_EQ(links[1].alias, "Uplink");
    EXPECT_EQ(links[1].hardware, std::vector<std::uint8_t>(Mac, Mac + 6));
    EXPECT_TRUE(links[1].hasDevice);

    // A PPP link has no hardware address and no device.
    EXPECT_EQ(links[2].name, "ppp0");
    EXPECT_EQ(links[2].type, ARPHRD_PPP);
    EXPECT_TRUE(links[2].hardware.empty());
    EXPECT_FALSE(links[2].hasDevice);
}

// Whatever the cut, the whole messages before it are read, and nothing past it (the copy has
// exactly the cut's size, so the address sanitizer sees any read beyond).
TEST(RtnlLinks, CutDumpGivesTheWholeMessagesBeforeTheCut)
{
    const std::vector<std::string> messages = LinkMessages();
    const std::string dump = LinkDump();
    for (std::size_t cut = 0; cut <= dump.size(); ++cut) {
        std::size_t whole = 0;
        // The sum in the condition runs on even when the comparison fails, so end is the true end
        // of message i. With sizes 40, 80 and 40 the ends are 40, 120 and 160: a cut at 119 gives
        // whole = 1, a cut at 120 gives 2. Cuts inside the closing message still give 3.
        for (std::size_t end = 0, i = 0; i + 1 < messages.size(); ++i) // the last one is no link
            if ((end += messages[i].size()) <= cut)
                ++whole;
        auto copy = std::make_unique<char[]>(cut);
        std::memcpy(copy.get(), dump.data(), cut);
        const auto links = ParseRtnlLinks(std::string_view(copy.get(), cut));
        ASSERT_EQ(links.size(), whole) << "cut at " << cut;
        if (whole == 3)
            EXPECT_EQ(links[2].name, "ppp0");
    }
}

TEST(RtnlLinks, AttributeLongerThanItsMessageEndsTheAttributesOnly)
{
    // The name comes before the false length and survives, while the alias counts as absent. Since
    // 400 bytes would reach over eth2's message, finding eth2 shows that the walk between messages
    // does not follow the attribute.
    const std::string dump = NetlinkMessage(RTM_NEWLINK, Link(4, ARPHRD_ETHER))
                                 .text(IFLA_IFNAME, "eth1")
                                 .lyingAttribute(IFLA_IFALIAS, 400)
                                 .bytes() +
                             NetlinkMessage(RTM_NEWLINK, Link(5, ARPHRD_ETHER)).text(IFLA_IFNAME, "eth2").bytes();
    const auto links = ParseRtnlLinks(dump);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "eth1");
    EXPECT_TRUE(links[0].alias.empty());
    EXPECT_EQ(links[1].name, "eth2");
}

TEST(RtnlAddresses, OwnAddressOfAPointToPointLinkWhicheverComesFirst)
{
    struct Case {
        const char* what;
        bool localFirst;
    };
    for (const Case c : {Case{"local first", true}, Case{"peer first", false}}) {
        NetlinkMessage m(RTM_NEWADDR, Address(9, 32));
        if (c.localFirst)
            m.ipv4(IFA_LOCAL, "10.64.64.2").ipv4(IFA_ADDRESS, "10.64.64.1");
        else
            m.ipv4(IFA_ADDRESS, "10.64.64.1").ipv4(IFA_LOCAL, "10.64.64.2");
        const auto addresses = ParseRtnlAddresses(m.bytes());
        ASSERT_EQ(addresses.size(), 1u) << c.what;
        EXPECT_EQ(addresses[0].address, NetlinkMessage::Ip("10.64.64.2")) << c.what;
        EXPECT_EQ(addresses[0].prefixLength, 32) << c.what;
        EXPECT_EQ(addresses[0].index, 9) << c.what;
    }
}

TEST(RtnlAddresses, IPv4OnlyInKernelOrder)
{
    // The IPv6 entry sits between two IPv4 ones, so skipping it must not end the walk. The last
    // entry has IFA_LOCAL without IFA_ADDRESS, which is enough for an address.
    const in6_addr six{};
    const std::string dump =
        NetlinkMessage(RTM_NEWADDR, Address(2, 24)).ipv4(IFA_ADDRESS, "198.18.1.50").ipv4(IFA_LOCAL, "198.18.1.50").bytes() +
        NetlinkMessage(RTM_NEWADDR, Address(2, 64, AF_INET6)).attribute(IFA_ADDRESS, &six, sizeof six).bytes() +
        NetlinkMessage(RTM_NEWADDR, Address(2, 16)).ipv4(IFA_LOCAL, "172.16.0.9").bytes() + nktest::DoneMessage();
    const auto addresses = ParseRtnlAddresses(dump);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].address, NetlinkMessage::Ip("198.18.1.50"));
    EXPECT_EQ(addresses[0].prefixLength, 24);
    EXPECT_EQ(addresses[1].address, NetlinkMessage::Ip("172.16.0.9"));
    EXPECT_EQ(addresses[1].prefixLength, 16);
}

TEST(RtnlRoutes, OnlyUnicastDefaultRoutesOfTheMainTable)
{
    struct Case {
        const char* what;
        std::string dump;
        std::vector<RtnlGateway> expected;
    };
    const RtnlGateway viaEth{2, NetlinkMessage::Ip("198.18.1.1")};
    // A route out of interface 2 via 198.18.1.1, with an RTA_TABLE attribute when `table` is set.
    auto via = [](const rtmsg& route, std::uint32_t table = 0) {
        // Zero is no usable table number here, so it can stand for leaving the attribute out.
        NetlinkMessage m(RTM_NEWROUTE, route);
        if (table != 0)
            m.u32(RTA_TABLE, table);
        return m.u32(RTA_OIF, 2).ipv4(RTA_GATEWAY, "198.18.1.1").bytes();
    };
    // RT_TABLE_COMPAT is what the header holds when a table number such as 1000 does not fit its
    // byte; the real number is then in RTA_TABLE. The two rows with that header differ in the
    // attribute alone, one kept and one refused, so the attribute must take precedence.
    const Case cases[] = {
        {"default route", via(Route(0)), {viaEth}},
        {"subnet route", via(Route(24)), {}},
        {"local table", via(Route(0, RT_TABLE_LOCAL)), {}},
        {"table attribute names main", via(Route(0, RT_TABLE_COMPAT), RT_TABLE_MAIN), {viaEth}},
        {"table attribute names another", via(Route(0, RT_TABLE_COMPAT), 1000), {}},
        {"unreachable default", NetlinkMessage(RTM_NEWROUTE, Route(0, RT_TABLE_MAIN, RTN_UNREACHABLE)).bytes(), {}},
        {"default without gateway (point-to-point)", NetlinkMessage(RTM_NEWROUTE, Route(0)).u32(RTA_OIF, 9).bytes(), {}},
    };
    for (const Case& c : cases) {
        const auto gateways = ParseRtnlDefaultGateways(c.dump + nktest::DoneMessage());
        ASSERT_EQ(gateways.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < gateways.size(); ++i) {
            EXPECT_EQ(gateways[i].index, c.expected[i].index) << c.what;
            EXPECT_EQ(gateways[i].gateway, c.expected[i].gateway) << c.what;
        }
    }
}

TEST(RtnlRoutes, MultipathRouteGivesEveryHopThroughItsOwnInterface)
{
    std::string hops = nktest::NextHop(2, "198.18.1.1") + nktest::NextHop(3, "198.18.2.1");
    rtnexthop bare{}; // a hop without a gateway adds nothing
    // The length counts the record's own header, so this is a complete hop with no attributes. It
    // comes last, after two hops with gateways, and the result must stay at two.
    bare.rtnh_len = sizeof bare;
    bare.rtnh_ifindex = 4;
    hops.append(reinterpret_cast<const char*>(&bare), sizeof bare);
    const auto gateways =
        ParseRtnlDefaultGateways(NetlinkMessage(RTM_NEWROUTE, Route(0)).attribute(RTA_MULTIPATH, hops.data(), hops.size()).bytes());
    ASSERT_EQ(gateways.size(), 2u);
    EXPECT_EQ(gateways[0].index, 2);
    EXPECT_EQ(gateways[0].gateway, NetlinkMessage::Ip("198.18.1.1"));
    EXPECT_EQ(gateways[1].index, 3);
    EXPECT_EQ(gateways[1].gateway, NetlinkMessage::Ip("198.18.2.1"));
}

TEST(RtnlDumpState, DoneInterruptedAndErrorAreSeen)
{
    // A link message takes at least 32 bytes, 16 for nlmsghdr and 16 for ifinfomsg, so the first
    // 40 bytes of three such messages end well before the closing one.
    EXPECT_FALSE(ScanRtnlDump(LinkDump().substr(0, 40)).done);
    EXPECT_TRUE(ScanRtnlDump(LinkDump()).done);
    EXPECT_FALSE(ScanRtnlDump(LinkDump()).interrupted);

    // The kernel sets NLM_F_DUMP_INTR when the table changed during the dump, so the entries may
    // not agree with one another. The flag is on an ordinary link message here, not on a closing
    // one.
    const std::string changed =
        NetlinkMessage(RTM_NEWLINK, Link(2, ARPHRD_ETHER), NLM_F_MULTI | NLM_F_DUMP_INTR).text(IFLA_IFNAME, "eth0").bytes();
    EXPECT_TRUE(ScanRtnlDump(changed).interrupted);

    const RtnlDumpState refused = ScanRtnlDump(nktest::ErrorMessage(EPERM));
    // The error is reported as a positive errno value; 0 means that none was reported.
    EXPECT_EQ(refused.error, EPERM);
    EXPECT_EQ(ScanRtnlDump(nktest::ErrorMessage(0)).error, 0); // an acknowledgement
}

} // namespace
