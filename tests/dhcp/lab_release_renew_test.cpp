// Release and renew against the lab's real DHCP client (ISC dhclient with the lab's own pid, lease
// and script files) and server (dnsmasq), in the PC namespace.

#include "netconfig/conIPConfig.h"
#include "platform/core/system_message.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/files/runtime_folder.h"
#include "platform/iphelper/ip_helper.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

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
    const std::string dhcpIf = nk_test::LabVar("NK_LAB_DHCP_IF");
    const std::string staticIf = nk_test::LabVar("NK_LAB_STATIC_IF");
    nk_test::ReleaseRecordsCleanup releases;
};

} // namespace

TEST_F(LabReleaseRenew, LeaseOfTheLabsDhclient)
{
    const DhcpLease lease = DhcpClients::real().lease(dhcpIf);
    EXPECT_TRUE(lease.managed);
    EXPECT_EQ(lease.client, "dhclient");
    EXPECT_EQ(lease.server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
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
    EXPECT_EQ(nk_test::Ipv4Of(staticIf), "198.18.2.10");
    // Asked directly, the platform finds no client on it.
    EXPECT_EQ(LabAdapter(staticIf, true).RenewAddress(), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(SystemMessageText(NK_ERROR_NO_DHCP_CLIENT), "No supported DHCP client manages this network interface");
}

TEST_F(LabReleaseRenew, ReleaseThenRenewThroughTheAdapter)
{
    const std::string leased = nk_test::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());
    ASSERT_TRUE(nk_test::ServerHoldsLease(leased));
    auto adapter = LabAdapter(dhcpIf, true);

    ASSERT_EQ(adapter.ReleaseAddress(), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), "");
    EXPECT_TRUE(nk_test::Eventually([&] { return !nk_test::ServerHoldsLease(leased); }));
    const DhcpLease released = DhcpClients::real().lease(dhcpIf);
    EXPECT_TRUE(released.managed); // still DHCP: Renew stays possible
    EXPECT_EQ(released.server, "");

    ASSERT_EQ(adapter.RenewAddress(), NO_ERROR);
    const std::string renewed = nk_test::Ipv4Of(dhcpIf);
    EXPECT_FALSE(renewed.empty());
    EXPECT_TRUE(nk_test::Eventually([&] { return nk_test::ServerHoldsLease(renewed); }));
    EXPECT_EQ(DhcpClients::real().lease(dhcpIf).server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));

    // A renew while the client runs keeps the address and one client.
    ASSERT_EQ(adapter.RenewAddress(), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), renewed);
}

TEST_F(LabReleaseRenew, RenewWithTheServerStoppedGivesTwo)
{
    struct ServerBackAfterwards {
        ~ServerBackAfterwards() { nk_test::DhcpServer("start-dhcp"); }
    } serverBack;
    ASSERT_TRUE(nk_test::DhcpServer("stop-dhcp"));
    auto adapter = LabAdapter(dhcpIf, true);
    {
        nk_test::ShortRenewWait shortWait;
        EXPECT_EQ(adapter.RenewAddress(), NK_ERROR_NO_DHCP_ANSWER);
    }
    EXPECT_EQ(nk_test::DhclientsNaming(dhcpIf), 1u)
        << "neither none nor the failed attempt beside the restarted one" << nk_test::DhclientsSeen();
    // The interface keeps its client, which binds again once the server is back.
    ASSERT_TRUE(nk_test::DhcpServer("start-dhcp"));
    EXPECT_TRUE(DhcpClients::real().lease(dhcpIf).managed);
    EXPECT_EQ(adapter.RenewAddress(), NO_ERROR);
    EXPECT_FALSE(nk_test::Ipv4Of(dhcpIf).empty());
}

// The program ends after a Release and starts again (a new clients object knows nothing of the
// first): the released adapter is still a DHCP adapter, and Renew brings its address back. Once
// for the lab's client, once for one started by hand without files of its own.
TEST_F(LabReleaseRenew, ReleaseSurvivesARestartOfTheProgram)
{
    struct LabClientBack {
        ~LabClientBack() { nk_test::RestoreLabDhclient(); }
    } labClientBack;
    const std::string leased = nk_test::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());
    ASSERT_EQ(MakeLinuxDhcpClients(DhcpSettings{})->release(dhcpIf), NO_ERROR);
    ASSERT_EQ(nk_test::Ipv4Of(dhcpIf), "");
    ASSERT_EQ(nk_test::DhclientsNaming(dhcpIf), 0u) << nk_test::DhclientsSeen();

    const auto restarted = MakeLinuxDhcpClients(DhcpSettings{});
    const DhcpLease released = restarted->lease(dhcpIf);
    EXPECT_TRUE(released.managed);
    EXPECT_EQ(released.client, "dhclient");
    ASSERT_EQ(restarted->renew(dhcpIf), NO_ERROR);
    EXPECT_FALSE(nk_test::Ipv4Of(dhcpIf).empty());
    EXPECT_EQ(nk_test::DhclientsNaming(dhcpIf), 1u) << nk_test::DhclientsSeen();
    EXPECT_EQ(restarted->lease(dhcpIf).server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
}

// A dhclient started without -pf and -lf, as by hand: it keeps its files at the machine's default
// paths (here in a /run and /var/lib/dhcp of its own mount namespace, so that it leaves the
// machine's alone too). Release and Renew use the program's private files instead: the lease is
// still released at the server, and nothing is written at the machine's default paths.
TEST_F(LabReleaseRenew, ClientWithoutItsOwnFilesIsDrivenThroughPrivateOnes)
{
    nk_test::DefaultFiles defaults;
    const std::string labDir = nk_test::LabVar("NK_LAB_DIR");
    struct LabClientBack {
        ~LabClientBack()
        {
            // The clients this test started, through its own commands too, end with it.
            nk_test::RestoreLabDhclient();
            std::error_code ec;
            for (const char* suffix : {".pid", ".leases"})
                std::filesystem::remove("/run/netkestrel/dhclient-" + NetworkNamespaceTag() + "-" + nk_test::LabVar("NK_LAB_DHCP_IF") + suffix, ec);
            std::filesystem::remove("/run/netkestrel", ec); // only when left empty
        }
    } labClientBack;
    ASSERT_TRUE(nk_test::StopLabDhclient());
    const char* startPlain =
        "mount -t tmpfs nk /var/lib/dhcp && mkdir /var/lib/dhcp/lab && mount --bind \"$1\" /var/lib/dhcp/lab && "
        "mount -t tmpfs nk /run && mkdir -p \"$1\" && mount --move /var/lib/dhcp/lab \"$1\" && "
        "exec dhclient -4 -sf \"$1/dhclient-script\" \"$2\"";
    const auto started = ProcessRunner::real().run(
        {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", startPlain, "sh", labDir, dhcpIf},
        std::chrono::seconds(30), false);
    ASSERT_TRUE(started.succeeded()) << started.exitCode;
    const std::string leased = nk_test::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());
    ASSERT_TRUE(nk_test::Eventually([&] { return nk_test::ServerHoldsLease(leased); }));

    auto adapter = LabAdapter(dhcpIf, true);
    ASSERT_EQ(adapter.ReleaseAddress(), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), "");
    EXPECT_TRUE(nk_test::Eventually([&] { return !nk_test::ServerHoldsLease(leased); }));
    ASSERT_EQ(adapter.RenewAddress(), NO_ERROR);
    EXPECT_FALSE(nk_test::Ipv4Of(dhcpIf).empty());
    EXPECT_EQ(DhcpClients::real().lease(dhcpIf).server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
    EXPECT_TRUE(defaults.unchanged()) << "a command wrote the machine's default dhclient files";
}
