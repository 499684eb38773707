// Adapters put together from parsed dumps: what each adapter takes from its link, addresses,
// routes, udev record and DHCP lease.
#include "platform/files/text_file.h"
#include "platform/iphelper/adapter_table.h"
#include "tests/iphelper/fixture_path.h"
#include "tests/iphelper/netlink_builder.h"

#include <net/if_arp.h>

#include <gtest/gtest.h>

using namespace platform;
using nktest::NetlinkMessage;

namespace {

// Both ways of having no model are covered: a record that carries none, and a name for which the
// expected answer is empty as well. One assertion serves the four cases, so the file name is
// streamed to tell which failed.
TEST(UdevModel, DatabaseNameBeforeTheDevicesOwnAndNoneForVirtualDevices)
{
    struct Case {
        const char* file;
        const char* model;
    };
    for (const Case c : {Case{"udev-pci-nic", "82540EM Gigabit Ethernet Controller"},
                         Case{"udev-usb-nic", "USB 10/100 LAN"}, Case{"udev-virtual", ""},
                         Case{"no-such-record", ""}})
        EXPECT_EQ(UdevModel(ReadTextFile(nktest::IphelperFixture(c.file), 64 * 1024)), c.model) << c.file;
}

// The device flag and the alias are what the description tests turn on; the alias defaults to
// empty, so a link made without one falls through to its model or name.
RtnlLink MakeLink(int index, const char* name, unsigned short type, bool device, const char* alias = "")
{
    RtnlLink link;
    link.index = index;
    link.name = name;
    link.type = type;
    link.hasDevice = device;
    link.alias = alias;
    return link;
}

// Five links with gaps in their indexes, so that an index cannot pass for a position. With
// loopback left out, adapters[0] to adapters[3] are the links with index 2, 3, 7 and 9.
class Adapters : public ::testing::Test {
protected:
    std::vector<RtnlLink> links = {
        MakeLink(1, "lo", ARPHRD_LOOPBACK, false),
        MakeLink(2, "enp0s3", ARPHRD_ETHER, true, "  Uplink "),
        MakeLink(3, "enp0s8", ARPHRD_ETHER, true),
        MakeLink(7, "tap0", ARPHRD_ETHER, false),
        MakeLink(9, "ppp0", ARPHRD_PPP, false),
    };
    // Filled by the model callback below through its captured this, so a test can check which
    // links were asked about as well as the text that came back.
    std::vector<std::string> modelAskedFor;
    AdapterSources sources{
        [this](const RtnlLink& link) {
            modelAskedFor.push_back(link.name);
            return std::string("Model of ") + link.name;
        },
        [](const std::string& name) {
            // Names other than enp0s3 get an untouched DhcpLease, which the tests expect to read
            // as not managed.
            DhcpLease lease;
            if (name == "enp0s3") {
                lease.managed = true;
                lease.server = "198.18.1.2";
            }
            return lease;
        },
    };
};

TEST_F(Adapters, DescriptionIsTheAliasElseTheModelOfARealDeviceElseTheName)
{
    const auto adapters = BuildAdapters(links, {}, {}, sources);
    ASSERT_EQ(adapters.size(), 4u); // no loopback
    EXPECT_EQ(adapters[0].description, "  Uplink ");  // trimmed by the snapshot, not here
    // enp0s8 has a device and no alias, so its description comes from the callback.
    EXPECT_EQ(adapters[1].description, "Model of enp0s8");
    // tap0 is of Ethernet type like enp0s8 but has no device behind it, so its own name must be
    // used.
    EXPECT_EQ(adapters[2].description, "tap0");
    EXPECT_EQ(adapters[3].description, "ppp0");
    // udev records are keyed by index and may be another namespace's: virtual links never ask.
    EXPECT_EQ(modelAskedFor, std::vector<std::string>{"enp0s8"});
    EXPECT_EQ(adapters[3].type, static_cast<UINT>(MIB_IF_TYPE_PPP));
    EXPECT_TRUE(adapters[0].lease.managed);
    EXPECT_EQ(adapters[0].lease.server, "198.18.1.2");
    EXPECT_FALSE(adapters[1].lease.managed);
}

TEST_F(Adapters, AddressesAndGatewaysGoToTheirInterfaceInKernelOrder)
{
    // The entries for index 2 are split by those of other links, so the join has to go by index
    // and still keep the dump's order.
    const std::vector<RtnlAddress> addresses = {
        {2, NetlinkMessage::Ip("198.18.1.50"), 24},
        {1, NetlinkMessage::Ip("127.0.0.1"), 8},
        {3, NetlinkMessage::Ip("198.18.2.10"), 24},
        {2, NetlinkMessage::Ip("198.18.1.51"), 32},
        {42, NetlinkMessage::Ip("10.9.9.9"), 8}, // an interface that went away between the dumps
    };
    const std::vector<RtnlGateway> gateways = {
        {2, NetlinkMessage::Ip("198.18.1.1")},
        {3, NetlinkMessage::Ip("198.18.2.1")},
        {2, NetlinkMessage::Ip("198.18.1.254")},
    };
    const auto adapters = BuildAdapters(links, addresses, gateways, sources);
    // Index 42 matches no link and must not add a fifth adapter; the address on loopback goes
    // nowhere either.
    ASSERT_EQ(adapters.size(), 4u);
    ASSERT_EQ(adapters[0].addresses.size(), 2u);
    EXPECT_EQ(adapters[0].addresses[0].address, NetlinkMessage::Ip("198.18.1.50"));
    EXPECT_EQ(adapters[0].addresses[1].prefixLength, 32);
    EXPECT_EQ(adapters[0].gateways,
              (std::vector<std::uint32_t>{NetlinkMessage::Ip("198.18.1.1"), NetlinkMessage::Ip("198.18.1.254")}));
    ASSERT_EQ(adapters[1].addresses.size(), 1u);
    EXPECT_EQ(adapters[1].gateways, std::vector<std::uint32_t>{NetlinkMessage::Ip("198.18.2.1")});
    EXPECT_TRUE(adapters[2].addresses.empty());
    EXPECT_TRUE(adapters[3].gateways.empty());
}

TEST(AdapterTypes, KernelLinkTypesMapToTheAdapterTypeCodes)
{
    struct Case {
        unsigned short arphrd;
        UINT code;
    };
    // SLIP and CSLIP share a code, while ARPHRD_NONE and ARPHRD_IEEE80211 both end up as OTHER.
    // Loopback has a code of its own even though BuildAdapters leaves such links out.
    for (const Case c : {Case{ARPHRD_ETHER, MIB_IF_TYPE_ETHERNET}, Case{ARPHRD_PPP, MIB_IF_TYPE_PPP},
                         Case{ARPHRD_SLIP, MIB_IF_TYPE_SLIP}, Case{ARPHRD_CSLIP, MIB_IF_TYPE_SLIP},
                         Case{ARPHRD_LOOPBACK, MIB_IF_TYPE_LOOPBACK}, Case{ARPHRD_NONE, MIB_IF_TYPE_OTHER},
                         Case{ARPHRD_IEEE80211, MIB_IF_TYPE_OTHER}})
        EXPECT_EQ(AdapterTypeCode(c.arphrd), c.code) << c.arphrd;
}

} // namespace
