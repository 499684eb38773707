// Release and renew against the lab's real DHCP client (ISC dhclient with the lab's own pid, lease
// and script files) and server (dnsmasq), in the PC namespace.

#include "lab_env.h"
#include "netconfig/conIPConfig.h"
#include "platform/core/system_message.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/iphelper/ip_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

using namespace platform;

namespace {

// The adapter as the snapshot knows it: its kernel name, description and DHCP switch.
TconAdapterInfo LabAdapter(const std::string& ifname, bool dhcp)
{
    IP_ADAPTER_INFO record{};
    std::strncpy(record.AdapterName, ifname.c_str(), sizeof record.AdapterName - 1);
    std::strncpy(record.Description, ifname.c_str(), sizeof record.Description - 1);
    record.DhcpEnabled = dhcp;
    return TconAdapterInfo(record);
}

class LabReleaseRenew : public ::testing::Test {
protected:
    void SetUp() override { NK_REQUIRE_LAB(); }
    const std::string dhcpIf = lab::Var("NK_LAB_DHCP_IF");
    const std::string staticIf = lab::Var("NK_LAB_STATIC_IF");
};

} // namespace

TEST_F(LabReleaseRenew, LeaseOfTheLabsDhclient)
{
    const DhcpLease lease = DhcpClients::real().lease(dhcpIf);
    EXPECT_TRUE(lease.managed);
    EXPECT_EQ(lease.client, "dhclient");
    EXPECT_EQ(lease.server, lab::Var("NK_LAB_DHCP_SERVER"));
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_LE(lease.obtained, now);
    EXPECT_EQ(lease.expires - lease.obtained, 3600u); // the lab's one-hour leases
    EXPECT_FALSE(DhcpClients::real().lease(staticIf).managed);
}

TEST_F(LabReleaseRenew, StaticAdapterIsRefusedWithoutAnyCall)
{
    auto adapter = LabAdapter(staticIf, false);
    try {
        adapter.ReleaseAddress();
        FAIL() << "no exception";
    } catch (const EconIPConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to release IP address, this adapter isnt using DHCP:\r" + staticIf);
    }
    EXPECT_EQ(lab::Ipv4Of(staticIf), "198.18.2.10");
    // Asked directly, the platform finds no client on it.
    EXPECT_EQ(LabAdapter(staticIf, true).RenewAddress(), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(SystemMessageText(NK_ERROR_NO_DHCP_CLIENT), "No supported DHCP client manages this network interface");
}

TEST_F(LabReleaseRenew, ReleaseThenRenewThroughTheAdapter)
{
    const std::string leased = lab::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());
    ASSERT_TRUE(lab::ServerHoldsLease(leased));
    auto adapter = LabAdapter(dhcpIf, true);

    ASSERT_EQ(adapter.ReleaseAddress(), NO_ERROR);
    EXPECT_EQ(lab::Ipv4Of(dhcpIf), "");
    EXPECT_TRUE(lab::Eventually([&] { return !lab::ServerHoldsLease(leased); }));
    const DhcpLease released = DhcpClients::real().lease(dhcpIf);
    EXPECT_TRUE(released.managed); // still DHCP: Renew stays possible
    EXPECT_EQ(released.server, "");

    ASSERT_EQ(adapter.RenewAddress(), NO_ERROR);
    const std::string renewed = lab::Ipv4Of(dhcpIf);
    EXPECT_FALSE(renewed.empty());
    EXPECT_TRUE(lab::Eventually([&] { return lab::ServerHoldsLease(renewed); }));
    EXPECT_EQ(DhcpClients::real().lease(dhcpIf).server, lab::Var("NK_LAB_DHCP_SERVER"));

    // A renew while the client runs keeps the address and one client.
    ASSERT_EQ(adapter.RenewAddress(), NO_ERROR);
    EXPECT_EQ(lab::Ipv4Of(dhcpIf), renewed);
}

TEST_F(LabReleaseRenew, RenewWithTheServerStoppedGivesTwo)
{
    struct ServerBackAfterwards {
        ~ServerBackAfterwards() { lab::DhcpServer("start-dhcp"); }
    } serverBack;
    ASSERT_TRUE(lab::DhcpServer("stop-dhcp"));
    auto adapter = LabAdapter(dhcpIf, true);
    EXPECT_EQ(adapter.RenewAddress(), ERROR_FILE_NOT_FOUND);
    // The interface keeps its client, which binds again once the server is back.
    ASSERT_TRUE(lab::DhcpServer("start-dhcp"));
    EXPECT_TRUE(DhcpClients::real().lease(dhcpIf).managed);
    EXPECT_EQ(adapter.RenewAddress(), NO_ERROR);
    EXPECT_FALSE(lab::Ipv4Of(dhcpIf).empty());
}
