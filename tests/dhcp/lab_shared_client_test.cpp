// One dhclient serving two adapters of the PC (lan0 and a second one on the same segment), as
// "dhclient lan0 lan3" leaves it: Release and Renew of one adapter must leave the other with a
// client that keeps its lease, and every adapter with exactly one client or none.

#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class LabSharedClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        NK_REQUIRE_LAB();
        ASSERT_TRUE(second.ok());
        ASSERT_TRUE(nk_test::StopLabDhclient());
        const std::string dir = nk_test::LabVar("NK_LAB_DIR");
        const auto started = ProcessRunner::real().run(
            {"dhclient", "-4", "-pf", dir + "/shared.pid", "-lf", dir + "/shared.leases", "-sf",
             dir + "/dhclient-script", first, second.name()},
            std::chrono::seconds(30), false);
        ASSERT_TRUE(started.succeeded());
        // Bound on both: the client goes to the background once one interface is, and lan0 still
        // holds the address the lab's client left it.
        ASSERT_TRUE(nk_test::Eventually([&] { return leaseFileNames(first) && leaseFileNames(second.name()); }, 20));
        ASSERT_FALSE(nk_test::Ipv4Of(first).empty());
        ASSERT_FALSE(nk_test::Ipv4Of(second.name()).empty());
        ASSERT_EQ(nk_test::DhclientsNaming(""), 1u) << nk_test::DhclientsSeen();
    }
    void TearDown() override
    {
        if (!nk_test::InLab())
            return;
        nk_test::RestoreLabDhclient();
        std::remove((nk_test::LabVar("NK_LAB_DIR") + "/shared.pid").c_str());
        std::remove((nk_test::LabVar("NK_LAB_DIR") + "/shared.leases").c_str());
    }

    static bool leaseFileNames(const std::string& ifname)
    {
        return ReadTextFile(nk_test::LabVar("NK_LAB_DIR") + "/shared.leases").find("interface \"" + ifname + "\"") !=
            std::string::npos;
    }

    const std::string first = nk_test::LabVar("NK_LAB_DHCP_IF");
    nk_test::SecondDhcpAdapter second{"lan3"};
    nk_test::ReleaseRecordsCleanup releases;
    std::unique_ptr<DhcpClients> clients = MakeLinuxDhcpClients(DhcpSettings{});
};

struct ServerBackAfterwards {
    ~ServerBackAfterwards() { nk_test::DhcpServer("start-dhcp"); }
};

} // namespace

TEST_F(LabSharedClient, ReleaseOfOneLeavesTheOtherRenewing)
{
    const std::string kept = nk_test::Ipv4Of(second.name());
    ASSERT_EQ(clients->release(first), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(first), "");
    EXPECT_EQ(nk_test::Ipv4Of(second.name()), kept);
    EXPECT_EQ(nk_test::DhclientsNaming(first), 0u) << nk_test::DhclientsSeen();
    EXPECT_EQ(nk_test::DhclientsNaming(second.name()), 1u)
        << "the other adapter lost its client" << nk_test::DhclientsSeen();
    const DhcpLease other = clients->lease(second.name());
    EXPECT_TRUE(other.managed);
    EXPECT_EQ(other.server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));

    // Its client, started again by the release, renews it.
    ASSERT_EQ(clients->renew(second.name()), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(second.name()), kept);
    EXPECT_TRUE(nk_test::Eventually([&] { return nk_test::ServerHoldsLease(kept); }));
    EXPECT_EQ(nk_test::Ipv4Of(first), "") << "the released adapter stays released";
    EXPECT_EQ(nk_test::DhclientsNaming(first), 0u) << nk_test::DhclientsSeen();
    EXPECT_EQ(nk_test::DhclientsNaming(second.name()), 1u) << nk_test::DhclientsSeen();

    // The released one back: one client serves both again.
    ASSERT_EQ(clients->renew(first), NO_ERROR);
    EXPECT_FALSE(nk_test::Ipv4Of(first).empty());
    EXPECT_EQ(nk_test::Ipv4Of(second.name()), kept);
    EXPECT_EQ(nk_test::DhclientsNaming(first), 1u) << nk_test::DhclientsSeen();
    EXPECT_EQ(nk_test::DhclientsNaming(second.name()), 1u) << nk_test::DhclientsSeen();
    EXPECT_EQ(nk_test::DhclientsNaming(""), 1u) << nk_test::DhclientsSeen();
}

// Renew with the server stopped, from the shared client and from the state after a release of
// one adapter: each adapter ends with exactly one client, never none and never two.
TEST_F(LabSharedClient, RenewWithTheServerStoppedLeavesOneClientPerAdapter)
{
    for (const bool releasedFirst : {false, true}) {
        SCOPED_TRACE(releasedFirst ? "after a release" : "shared client");
        if (releasedFirst) {
            ASSERT_EQ(clients->release(first), NO_ERROR);
        }
        ServerBackAfterwards serverBack;
        ASSERT_TRUE(nk_test::DhcpServer("stop-dhcp"));
        EXPECT_EQ(nk_test::ShortRenewWait().clients().renew(first), NK_ERROR_NO_DHCP_ANSWER);
        EXPECT_EQ(nk_test::DhclientsNaming(first), 1u) << nk_test::DhclientsSeen();
        EXPECT_EQ(nk_test::DhclientsNaming(second.name()), 1u) << nk_test::DhclientsSeen();
        EXPECT_FALSE(nk_test::Ipv4Of(second.name()).empty()) << "the other adapter keeps its address";
        ASSERT_TRUE(nk_test::DhcpServer("start-dhcp"));
        EXPECT_EQ(clients->renew(first), NO_ERROR);
        EXPECT_FALSE(nk_test::Ipv4Of(first).empty());
        EXPECT_EQ(nk_test::DhclientsNaming(""), 1u) << nk_test::DhclientsSeen();
    }
}
