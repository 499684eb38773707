// The snapshot filled from the real system of the lab's PC namespace: what the kernel, the
// resolver configuration and the DHCP lease say.
#include "netconfig/conIPConfig.h"
#include "netconfig/ipv6_config.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/iphelper/ip_helper.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace platform;
using nk_test::LabIp;
using nk_test::LabVar;

namespace {

// Compares TconIPConfig and TconIPv6Config with the real state of the lab PC, and checks the
// two-call size protocol of the functions that fill caller-supplied buffers. Most tests only read;
// LabChanges and the overflow test alter the namespace with ip commands and put it back, because
// the other tests count adapters and addresses exactly. Named finds an adapter by name where its
// position is not part of the check, and its pointer is used while the config it came from still
// lives.
const TconAdapterInfo* Named(const TconIPConfig& config, const std::string& name)
{
    for (int i = 0; i < config.AdapterCount(); ++i)
        if (config.Adapters(i)->AdapterName() == name)
            return config.Adapters(i);
    return nullptr;
}

TEST(LabSnapshot, HostValuesAreThePcsNameAndResolvers)
{
    TconIPConfig config;
    config.Refresh();
    EXPECT_EQ(config.HostName(), LabVar("NK_LAB_HOSTNAME"));
    EXPECT_EQ(config.DomainName(), "lab");
    EXPECT_EQ(config.DNSServers(), (TconStrings{LabVar("NK_LAB_DNS1"), LabVar("NK_LAB_DNS2")}));
    EXPECT_EQ(config.NodeType(), "UNKNOWN");
    EXPECT_TRUE(config.EnableDNS());
    EXPECT_FALSE(config.EnableRouting());
}

TEST(LabSnapshot, DhcpAdapterShowsKernelAndLease)
{
    TconIPConfig config;
    config.Refresh();
    // An exact count, so a device left behind by another test would fail here.
    ASSERT_EQ(config.AdapterCount(), 2) << "lan0 and lan1, no loopback";
    const TconAdapterInfo* lan0 = config.Adapters(0);
    EXPECT_EQ(lan0->AdapterName(), LabVar("NK_LAB_DHCP_IF"));
    EXPECT_EQ(lan0->Description(), LabVar("NK_LAB_DHCP_IF"));
    EXPECT_EQ(lan0->MACAddress(), "02-6B-65-73-00-10");
    EXPECT_EQ(lan0->AdapterType(), "Ethernet");
    EXPECT_EQ(lan0->IPAddresses(), TconStrings{LabVar("NK_LAB_PC_ADDR")});
    EXPECT_EQ(lan0->SubnetMasks(), TconStrings{"255.255.255.0"});
    EXPECT_EQ(lan0->CurrentIPAddress(), LabVar("NK_LAB_PC_ADDR"));
    EXPECT_EQ(lan0->Gateways(), TconStrings{LabVar("NK_LAB_GATEWAY")});
    EXPECT_TRUE(lan0->DHCPEnabled());
    EXPECT_EQ(lan0->DHCPServers(), TconStrings{LabVar("NK_LAB_DHCP_SERVER")});
    // Lab leases run for an hour, and the difference does not depend on when the lease was
    // obtained.
    EXPECT_EQ(lan0->LeaseExpires() - lan0->LeaseObtained(), std::chrono::hours(1));
    // Reads the lease a second time, past the snapshot, to compare raw times. With an offset of
    // 7200 seconds, times 1000 and 4600 become 8200 and 11800: both differ by 7200. Shifting only
    // one of them would make the two sides unequal.
    const DhcpLease lease = DhcpClients::real().lease(LabVar("NK_LAB_DHCP_IF"));
    EXPECT_EQ(lan0->LeaseObtained().time_since_epoch().count() - lease.obtained,
              lan0->LeaseExpires().time_since_epoch().count() - lease.expires)
        << "both times take the same zone offset";
}

TEST(LabSnapshot, StaticAdapterHasNoGatewayNorDhcp)
{
    TconIPConfig config;
    config.Refresh();
    const TconAdapterInfo* lan1 = Named(config, LabVar("NK_LAB_STATIC_IF"));
    ASSERT_NE(lan1, nullptr);
    EXPECT_EQ(lan1->IPAddresses(), TconStrings{"198.18.2.10"});
    EXPECT_EQ(lan1->Gateways(), TconStrings{""});
    EXPECT_FALSE(lan1->DHCPEnabled());
    EXPECT_EQ(lan1->DHCPServers(), TconStrings{""});
    EXPECT_EQ(lan1->LeaseObtained(), lan1->LeaseExpires()) << "no lease: both are the zero time";
}

// Changes made inside the lab and put back: an alias, a second address, a multipath default
// route, a tun device and a route of another table.
class LabChanges : public testing::Test {
protected:
    // Set anew for each test, as the framework builds a fresh fixture object every time.
    const std::string lan1 = LabVar("NK_LAB_STATIC_IF");
    void SetUp() override
    {
        LabIp({"link", "set", "dev", lan1, "alias", "Office uplink"});
        // A /25 beside the existing /24 shows that each address keeps its own mask: 25 bits give
        // 255.255.255.128.
        LabIp({"addr", "add", "198.18.3.5/25", "dev", lan1});
        // One default route with two next hops, one on each adapter. Each adapter must list only
        // the hop that leaves through it.
        LabIp({"route", "replace", "default", "nexthop", "via", LabVar("NK_LAB_GATEWAY"), "dev",
               LabVar("NK_LAB_DHCP_IF"), "nexthop", "via", "198.18.2.1", "dev", lan1});
        // Table 100 is not the main table.
        LabIp({"route", "add", "default", "via", "198.18.2.1", "table", "100"});
        // A tun device has no link-layer address and no Ethernet type, which tests the values
        // given for an adapter that lacks both.
        LabIp({"tuntap", "add", "dev", "tun7", "mode", "tun"});
    }
    // Goes back through the steps of SetUp in reverse order, so the second next hop leaves the
    // default route before anything on lan1 is taken away.
    void TearDown() override
    {
        LabIp({"tuntap", "del", "dev", "tun7", "mode", "tun"});
        LabIp({"route", "del", "default", "table", "100"});
        // Replacing and not deleting restores the single gateway in one step, without a moment
        // when the PC has no default route.
        LabIp({"route", "replace", "default", "via", LabVar("NK_LAB_GATEWAY"), "dev", LabVar("NK_LAB_DHCP_IF")});
        LabIp({"addr", "del", "198.18.3.5/25", "dev", lan1});
        LabIp({"link", "set", "dev", lan1, "alias", ""});
    }
};

TEST_F(LabChanges, SnapshotFollowsTheKernel)
{
    TconIPConfig config;
    config.Refresh();
    // lan0, lan1 and the new tun7.
    ASSERT_EQ(config.AdapterCount(), 3);
    const TconAdapterInfo* uplink = Named(config, lan1);
    ASSERT_NE(uplink, nullptr);
    EXPECT_EQ(uplink->Description(), "Office uplink");
    // The kernel's order is kept: the address that was there first, then the added one. The masks
    // below must stand at the same positions.
    EXPECT_EQ(uplink->IPAddresses(), (TconStrings{"198.18.2.10", "198.18.3.5"}));
    EXPECT_EQ(uplink->SubnetMasks(), (TconStrings{"255.255.255.0", "255.255.255.128"}));
    EXPECT_EQ(uplink->Gateways(), TconStrings{"198.18.2.1"}) << "its next hop of the multipath route only";
    EXPECT_EQ(Named(config, LabVar("NK_LAB_DHCP_IF"))->Gateways(), TconStrings{LabVar("NK_LAB_GATEWAY")});
    const TconAdapterInfo* tun = Named(config, "tun7");
    ASSERT_NE(tun, nullptr);
    EXPECT_EQ(tun->AdapterType(), "Other");
    EXPECT_EQ(tun->MACAddress(), "00-00-00-00-00-00");
    EXPECT_EQ(tun->IPAddresses(), TconStrings{""});
    EXPECT_EQ(tun->CurrentIPAddress(), "000.000.000.000");
}

// Without NK_LAB_IPV6 nobody advertises a prefix: the IPv6 facts hold link-local addresses only.
TEST(LabSnapshot, IPv4LabHasNoIPv6BeyondLinkLocal)
{
    if (LabVar("NK_LAB_IPV6") == "1")
        GTEST_SKIP() << "skipped: this lab has IPv6";
    TconIPv6Config config;
    config.Refresh();
    // Both adapters are listed although neither has more than link-local addresses, so an adapter
    // is not dropped for lack of a global address or router.
    ASSERT_EQ(config.Adapters().size(), 2u);
    for (const TconIPv6Adapter& adapter : config.Adapters()) {
        EXPECT_TRUE(adapter.Routers.empty()) << adapter.AdapterName;
        for (const TconIPv6Address& address : adapter.Addresses)
            EXPECT_EQ(address.Scope, Ipv6Scope::LinkLocal) << adapter.AdapterName << " " << address.Address;
    }
    EXPECT_FALSE(config.Adapter(LabVar("NK_LAB_DHCP_IF"))->Addresses.empty()) << "its link-local address, tentative or not";
    EXPECT_TRUE(config.DNSServers().empty());
    // The two IPv4 resolvers still appear in the full list, while the IPv6-only list above is
    // empty.
    EXPECT_EQ(config.ListedDNSServers().size(), 2u);
}

// A caller asks for the size, allocates, then calls again, and the adapters may change in between.
// The second call must then refuse and report the new size, never write past the buffer.
TEST(LabSizeProtocol, GrowingBetweenTheCallsFailsWithOverflow)
{
    DWORD length = 0;
    ASSERT_EQ(GetAdaptersInfo(nullptr, &length), ERROR_BUFFER_OVERFLOW);
    ASSERT_GT(length, 0u);
    std::vector<std::byte> buffer(length);
    // One byte short is the tightest case that must fail; the call then raises the value back to
    // the full length.
    DWORD shorter = length - 1;
    EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &shorter), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(shorter, length);
    LabIp({"tuntap", "add", "dev", "grow0", "mode", "tap"});
    // A copy, because the call overwrites the size it is given and length is needed unchanged for
    // the last call.
    DWORD same = length;
    EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &same), ERROR_BUFFER_OVERFLOW);
    EXPECT_GT(same, length);
    LabIp({"tuntap", "del", "dev", "grow0", "mode", "tap"});
    // With grow0 gone the first size is enough again, so the same buffer that was refused is now
    // filled.
    EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &length), NO_ERROR);
}

TEST(LabSizeProtocol, NetworkParamsTwoCalls)
{
    DWORD length = 0;
    ASSERT_EQ(GetNetworkParams(nullptr, &length), ERROR_BUFFER_OVERFLOW);
    // FIXED_INFO holds the first DNS server itself and the lab has two, so exactly one
    // IP_ADDR_STRING follows it. With three servers the size would grow by two.
    EXPECT_EQ(length, sizeof(FIXED_INFO) + sizeof(IP_ADDR_STRING)) << "one DNS entry beyond the embedded one";
    // Without a place to write the size there is nothing to report back, so this is a bad argument
    // and not an overflow.
    EXPECT_EQ(GetNetworkParams(nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

} // namespace
