// dhcpcd (Debian's dhcpcd-base) as a second real client of the lab's PC, in place of the lab's
// dhclient: lease, renew, renew with the server stopped, release.

#include "platform/dhcp/dhcp_client.h"
#include "platform/processes/process_runner.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

const fs::path DhcpcdDb = "/var/lib/dhcpcd";

// dhcpcd writes its DUID and leases into the machine's own folders: what did not exist before the
// test is removed afterwards (its run folder only when left empty).
class DhcpcdStateCleanup {
public:
    DhcpcdStateCleanup()
    {
        for (const fs::path& f : {DhcpcdDb / "duid", DhcpcdDb / "lan0.lease", fs::path("/run/dhcpcd")})
            if (!fs::exists(f))
                created_.push_back(f);
    }
    ~DhcpcdStateCleanup()
    {
        std::error_code ec;
        for (const auto& f : created_)
            fs::remove(f, ec); // a folder goes only when empty
    }

private:
    std::vector<fs::path> created_;
};

class LabDhcpcd : public ::testing::Test {
protected:
    void SetUp() override
    {
        NK_REQUIRE_LAB();
        if (FindSystemProgram("dhcpcd").empty())
            GTEST_SKIP() << "skipped: dhcpcd is not installed (Debian package dhcpcd-base)";
        ASSERT_EQ(dhcpIf, "lan0");
        // The lab's dhclient steps aside; SIGTERM leaves the address, as a distribution switching
        // clients would.
        ASSERT_TRUE(nk_test::StopLabDhclient());
        // Its hooks would rewrite resolver files: the lab's dhcpcd runs a script that does nothing.
        const std::string hook = nk_test::LabVar("NK_LAB_DIR") + "/dhcpcd-hook";
        std::ofstream(hook) << "#!/bin/sh\nexit 0\n";
        fs::permissions(hook, fs::perms::owner_all);
        const auto started = ProcessRunner::real().run({"dhcpcd", "-4", "-c", hook, "-w", "-t", "15", dhcpIf},
                                                       std::chrono::seconds(30), false);
        ASSERT_TRUE(started.succeeded()) << started.exitCode;
    }

    const std::string dhcpIf = nk_test::LabVar("NK_LAB_DHCP_IF");
    DhcpcdStateCleanup cleanup;
    nk_test::ReleaseRecordsCleanup releases; // the test ends released
};

} // namespace

TEST_F(LabDhcpcd, LeaseRenewAndRelease)
{
    auto& clients = DhcpClients::real();
    const DhcpLease lease = clients.lease(dhcpIf);
    EXPECT_EQ(lease.client, "dhcpcd");
    EXPECT_EQ(lease.server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
    EXPECT_EQ(lease.expires - lease.obtained, 3600u);
    const std::string leased = nk_test::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());

    EXPECT_EQ(clients.renew(dhcpIf), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), leased);

    {
        struct ServerBackAfterwards {
            ~ServerBackAfterwards() { nk_test::DhcpServer("start-dhcp"); }
        } serverBack;
        ASSERT_TRUE(nk_test::DhcpServer("stop-dhcp"));
        // The whole renew limit here: after a renew given up on at 3 s (dhcpcd still retrying),
        // the release below once ran past its own limit, and the cause is not known yet.
        EXPECT_EQ(clients.renew(dhcpIf), NK_ERROR_NO_DHCP_ANSWER);
    }
    EXPECT_EQ(clients.renew(dhcpIf), NO_ERROR); // the server is back

    ASSERT_EQ(clients.release(dhcpIf), NO_ERROR);
    EXPECT_TRUE(nk_test::Eventually([&] { return nk_test::Ipv4Of(dhcpIf).empty(); }));
    EXPECT_TRUE(nk_test::Eventually([&] { return !nk_test::ServerHoldsLease(leased); }));
    const DhcpLease released = clients.lease(dhcpIf);
    EXPECT_TRUE(released.managed);
    EXPECT_EQ(released.server, "");
}
