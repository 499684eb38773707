// Whether Release and Renew may run, asked of each client's driver without running either: for
// root and for a user, and for NetworkManager as its service answers. A refusal is the code the
// action itself then ends with, and asking runs no command, sends no signal and makes no call that
// acts. NetworkManager is the fake on a private bus.

#include "platform/dhcp/linux_dhcp_clients.h"
#include "tests/dhcp/network_manager_fake.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/fake_dhcp_host.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/fake_process_table.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <optional>

using namespace platform;
using Args = std::vector<std::string>;

namespace {

// An interface the kernel need not have: the host fake gives its index, and networkd's check of the
// link finds nothing that says it is down.
const std::string If = "lan0";
constexpr unsigned kIndex = 7;

// The answer, heard on this thread's event loop within a bound far above the fake's replies.
std::optional<DhcpControl> Ask(DhcpClients& clients, const std::string& name)
{
    QEventLoop loop;
    std::optional<DhcpControl> heard;
    clients.checkControl(name, &loop, [&](const DhcpControl& c) {
        heard = c;
        loop.quit();
    });
    if (!heard) {
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return heard;
}

std::string Describe(const DhcpControl& c)
{
    return c.client + " release " + std::to_string(c.release) + " renew " + std::to_string(c.renew);
}

class ControlCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.interfaces = {{If, kIndex}, {"lo", 1}};
        settings.networkdLeases = leases.path();
        // The system's configuration starts no client: the running ones are all there is.
        settings.system = {leases.file("interfaces"), leases.file("connections"), {leases.file("network")},
                           leases.file("dhcpcd.conf"), leases.file("networkd.service"), leases.file("dhcpcd.service")};
        WriteFileBytes(leases.file(std::to_string(kIndex)), "ADDRESS=198.18.1.100\nLIFETIME=3600\n");
    }

    nk_test::FakeDhcpHost host;
    nk_test::FakeProcessTable table;
    nk_test::FakeProcessRunner runner;
    TempDir leases;
    DhcpSettings settings;
};

} // namespace

TEST_F(ControlCheckTest, EachClientForRootAndForAUser)
{
    const struct {
        std::string comm;
        Args argv;
        DhcpControl asUser;
    } cases[] = {
        {"dhclient",
         {"/usr/sbin/dhclient", "-4", "-pf", "/run/d.pid", "-lf", "/var/lib/dhcp/d.leases", If},
         {"dhclient", NK_ERROR_DHCP_NEEDS_ROOT, NK_ERROR_DHCP_NEEDS_ROOT}},
        {"dhcpcd", {"dhcpcd: " + If + " [ip4]"}, {"dhcpcd", NK_ERROR_DHCP_NEEDS_ROOT, NK_ERROR_DHCP_NEEDS_ROOT}},
        {"udhcpc", {"udhcpc", "-i", If}, {"udhcpc", NK_ERROR_DHCP_NEEDS_ROOT, NK_ERROR_DHCP_NEEDS_ROOT}},
        // Renew of a link that is up asks polkit, which only the renew itself hears.
        {"systemd-network",
         {"/lib/systemd/systemd-networkd"},
         {"systemd-networkd", NK_ERROR_DHCP_NEEDS_ROOT, NO_ERROR}},
    };
    for (const auto& c : cases) {
        for (const bool root : {true, false}) {
            SCOPED_TRACE(c.comm + (root ? " as root" : " as a user"));
            table.processes.clear();
            // What the process table tells each: a user may not check root's executables.
            table.add(4321, c.comm, c.argv, root ? ProcessTrust::Verified : ProcessTrust::RootUnverified);
            host.rights = root;
            const auto clients = MakeLinuxDhcpClients(settings);
            const auto answer = Ask(*clients, If);
            ASSERT_TRUE(answer);
            const DhcpControl expected = root ? DhcpControl{c.asUser.client, NO_ERROR, NO_ERROR} : c.asUser;
            EXPECT_EQ(Describe(*answer), Describe(expected));
            EXPECT_TRUE(runner.commands.empty());
            EXPECT_TRUE(table.sentSignals.empty());
            // A refused action ends with the same code, before it reaches the client.
            if (answer->release != NO_ERROR) {
                EXPECT_EQ(clients->release(If), answer->release);
            }
            if (answer->renew != NO_ERROR) {
                EXPECT_EQ(clients->renew(If), answer->renew);
            }
            EXPECT_TRUE(runner.commands.empty());
            EXPECT_TRUE(table.sentSignals.empty());
        }
    }
}

TEST_F(ControlCheckTest, NoClientAndNoInterface)
{
    const auto clients = MakeLinuxDhcpClients(settings);
    EXPECT_EQ(Describe(*Ask(*clients, If)), Describe({"", NK_ERROR_NO_DHCP_CLIENT, NK_ERROR_NO_DHCP_CLIENT}));
    EXPECT_EQ(Describe(*Ask(*clients, "gone0")),
              Describe({"", NK_ERROR_NO_SUCH_INTERFACE, NK_ERROR_NO_SUCH_INTERFACE}));
}

namespace {

class NetworkManagerControlTest : public nk_test::NetworkManagerSuite {
protected:
    void SetUp() override
    {
        NetworkManagerSuite::SetUp();
        if (HasFatalFailure())
            return;
        host.interfaces = {{nk_test::kManagedInterface, 1}};
        service->showIn(table);
        settings = service->clientSettings(leases, std::chrono::milliseconds(1500));
    }

    nk_test::FakeDhcpHost host;
    nk_test::FakeProcessTable table;
    nk_test::FakeProcessRunner runner;
    TempDir leases;
    DhcpSettings settings;
};

} // namespace

// Polkit decides for root and user alike; its "no" refuses both actions, anything else leaves
// them to the actions.
TEST_F(NetworkManagerControlTest, TheServiceSaysYesOrNo)
{
    const std::string& If = nk_test::kManagedInterface;
    const struct {
        std::string mode;
        DWORD verdict;
    } answers[] = {{"up", NO_ERROR}, {"deny", ERROR_ACCESS_DENIED}};
    for (const auto& a : answers) {
        for (const bool root : {true, false}) {
            SCOPED_TRACE(a.mode + (root ? " as root" : " as a user"));
            service->switchTo(a.mode, If);
            host.rights = root;
            const auto clients = MakeLinuxDhcpClients(settings);
            const auto answer = Ask(*clients, If);
            ASSERT_TRUE(answer);
            EXPECT_EQ(Describe(*answer), Describe({"NetworkManager", a.verdict, a.verdict}));
            EXPECT_TRUE(service->calls().empty()) << "asking acted: " << service->calls().front();
            EXPECT_TRUE(runner.commands.empty());
        }
    }
    // The same refusal as the action hears from polkit.
    service->switchTo("deny", If);
    EXPECT_EQ(MakeLinuxDhcpClients(settings)->release(If), ERROR_ACCESS_DENIED);
}

// Only the NetworkManager process found in our namespace is believed, for the question as for the
// actions: an owner of the name that is another process is no client.
TEST_F(NetworkManagerControlTest, AnotherOwnerOfTheNameIsNoClient)
{
    service->switchTo("deny", nk_test::kManagedInterface);
    table.processes.clear();
    table.add(service->pid() + 100000, "NetworkManager", {"/usr/sbin/NetworkManager"},
              ProcessTrust::RootUnverified);
    const auto answer = Ask(*MakeLinuxDhcpClients(settings), nk_test::kManagedInterface);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Describe(*answer), Describe({"NetworkManager", NK_ERROR_NO_DHCP_CLIENT, NK_ERROR_NO_DHCP_CLIENT}));
}
