// Release and Renew of an adapter that NetworkManager manages, as a desktop user: through its
// D-Bus interface, where polkit decides. NetworkManager is played by network_manager_fake.py on a
// private bus that the test starts; the program is pointed at it by its settings.

#include "platform/core/system_message.h"
#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/dhcp/network_manager_bus.h"
#include "tests/dhcp/network_manager_fake.h"
#include "tests/registry/temp_dir.h"
#include "tests/tray/child_process.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/fake_process_table.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace platform;
using nk_test::Lines;

namespace {

const std::string If = nk_test::kManagedInterface;

class NetworkManagerBusTest : public nk_test::NetworkManagerSuite {
protected:
    void SetUp() override
    {
        NetworkManagerSuite::SetUp();
        if (HasFatalFailure())
            return;
        switchTo("up");
        settings = service->clientSettings(leases, std::chrono::milliseconds(600));
        service->showIn(table);
        clients = MakeLinuxDhcpClients(settings);
    }

    static void switchTo(const std::string& mode, const std::string& device = If) { service->switchTo(mode, device); }
    static Lines calls() { return service->calls(); }

    TempDir leases;
    DhcpSettings settings;
    nk_test::FakeProcessTable table;
    nk_test::FakeProcessRunner runner;
    std::unique_ptr<DhcpClients> clients;
};

} // namespace

TEST_F(NetworkManagerBusTest, ReleaseDisconnectsTheDeviceAndRenewActivatesIt)
{
    EXPECT_EQ(clients->lease(If).client, "NetworkManager");
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo"}));
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo", "GetDeviceByIpIface lo",
                              "ActivateConnection / lo /"}));
    EXPECT_TRUE(runner.commands.empty()) << "no command runs: the service is asked";
}

// The same from a program of its own that runs as nobody when the test has root, against the fake
// run by root, expecting the uid the real service has.
TEST_F(NetworkManagerBusTest, AUserReleasesAndRenewsWherePolkitAllows)
{
    const char* build = std::getenv("NK_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/tests/dhcp_network_manager_user";
    const auto asUser = [&](const char* action) {
        return runAndRead({program, service->address(), std::to_string(service->pid()), std::to_string(::geteuid()),
                           leases.path(), action});
    };
    EXPECT_EQ(asUser("release"), "0\n");
    EXPECT_EQ(asUser("renew"), "0\n");
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo", "GetDeviceByIpIface lo",
                              "ActivateConnection / lo /"}));
    switchTo("deny");
    EXPECT_EQ(asUser("release"), "0x5\n") << "ERROR_ACCESS_DENIED";
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo"}));
}

TEST_F(NetworkManagerBusTest, ReleaseOfADisconnectedDeviceHasNothingLeftToGiveUp)
{
    switchTo("disconnected");
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo"}));
}

TEST_F(NetworkManagerBusTest, PolkitRefusalIsAccessDenied)
{
    switchTo("deny");
    EXPECT_EQ(clients->release(If), ERROR_ACCESS_DENIED);
    EXPECT_EQ(clients->renew(If), ERROR_ACCESS_DENIED);
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "Disconnect lo", "GetDeviceByIpIface lo",
                              "ActivateConnection / lo /"}));
    // The window's detail line of "Problem releasing DHCP address:".
    EXPECT_EQ(SystemMessageText(ERROR_ACCESS_DENIED), "Access is denied");
}

TEST_F(NetworkManagerBusTest, RenewThatGetsNoLeaseIsServerNotAvailable)
{
    const struct {
        const char* mode;
        const char* what;
    } cases[] = {
        {"fail", "the activation fails and its object goes away"},
        {"slow", "it is still activating when the bound has passed"},
        {"no-lease", "it comes up without a DHCPv4 lease"},
        {"garbled-state", "its state comes as a text"},
    };
    for (const auto& c : cases) {
        switchTo(c.mode);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, settings.renew + std::chrono::seconds(1)) << c.what;
        EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "ActivateConnection / lo /"})) << c.what;
    }
}

// A service that takes the call and never answers: the call's own bound ends the renew, as a
// time-out.
TEST_F(NetworkManagerBusTest, AnActivationNeverAnsweredIsATimeOutWithinItsBound)
{
    switchTo("mute");
    settings.command = std::chrono::milliseconds(400);
    clients = MakeLinuxDhcpClients(settings);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clients->renew(If), ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, settings.renew + settings.command + std::chrono::seconds(1));
    EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "ActivateConnection / lo /"}));
}

TEST_F(NetworkManagerBusTest, NothingIsAskedOfAPeerTheBusDaemonDoesNotVouchFor)
{
    settings.systemServiceUid = ::geteuid() + 1; // the name's owner is not the expected user
    clients = MakeLinuxDhcpClients(settings);
    EXPECT_EQ(clients->release(If), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_CLIENT);

    settings.systemServiceUid = ::geteuid();
    clients = MakeLinuxDhcpClients(settings);
    table.processes.front().pid = service->pid() + 1; // the owner is not the NetworkManager of our namespace
    EXPECT_EQ(clients->release(If), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(calls(), Lines{});
}

TEST_F(NetworkManagerBusTest, UnexpectedAnswersAreFailuresNotActions)
{
    switchTo("garbled"); // the device comes as a text, not an object path
    EXPECT_EQ(clients->release(If), NK_ERROR_DHCP_CLIENT_FAILED);
    EXPECT_EQ(calls(), Lines{"GetDeviceByIpIface lo"});

    switchTo("up", "eth7"); // NetworkManager knows no device of that name
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(calls(), Lines{"GetDeviceByIpIface lo"});

    settings.systemBus = "unix:path=" + leases.file("no-such-socket");
    clients = MakeLinuxDhcpClients(settings);
    EXPECT_EQ(clients->release(If), NK_ERROR_NO_DHCP_CLIENT);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// NetworkManager's own connectivity check, asked as the diagnosis asks it: of the vouched-for owner only.
TEST_F(NetworkManagerBusTest, ConnectivityComesFromNetworkManagersOwnCheck)
{
    const NetworkManagerPeer peer{settings.systemBus, settings.systemServiceUid, service->pid()};
    struct Row {
        const char* mode;
        unsigned state;
        bool available, enabled;
        const char* uri;
        bool checks;
    };
    // A state reported by a check that never ran (no address, or switched off) is no check.
    for (const Row& row : {Row{"portal", 2, true, true, "http://check.lab/nm", true},
                           Row{"up", 4, true, true, "http://check.lab/nm", true},
                           Row{"limited", 3, true, true, "http://check.lab/nm", true},
                           Row{"no-check", 4, false, true, "", false},
                           Row{"check-off", 4, true, false, "http://check.lab/nm", false}}) {
        switchTo(row.mode);
        const NetworkManagerConnectivityState said = AskNetworkManagerConnectivity(peer, std::chrono::seconds(5));
        EXPECT_TRUE(said.asked) << row.mode;
        EXPECT_EQ(said.state, row.state) << row.mode;
        EXPECT_EQ(said.checkAvailable, row.available) << row.mode;
        EXPECT_EQ(said.checkEnabled, row.enabled) << row.mode;
        EXPECT_EQ(said.checkUri, row.uri) << row.mode;
        EXPECT_EQ(said.checks(), row.checks) << row.mode;
        EXPECT_EQ(calls(), Lines{"CheckConnectivity"}) << row.mode;
    }
    // As a diagnosis asks it: from a probe thread of its own, with no event loop there.
    switchTo("portal");
    NetworkManagerConnectivityState fromThread;
    std::thread([&] { fromThread = AskNetworkManagerConnectivity(peer, std::chrono::seconds(5)); }).join();
    EXPECT_TRUE(fromThread.asked);
    EXPECT_EQ(fromThread.state, 2u);
    switchTo("garbled-state");
    EXPECT_FALSE(AskNetworkManagerConnectivity(peer, std::chrono::seconds(5)).asked) << "a state that is no number";
}

TEST_F(NetworkManagerBusTest, ConnectivityIsNotAskedOfAnOwnerTheBusDaemonDoesNotVouchFor)
{
    switchTo("portal");
    const NetworkManagerPeer wrongUser{settings.systemBus, settings.systemServiceUid + 1, service->pid()};
    const NetworkManagerPeer wrongProcess{settings.systemBus, settings.systemServiceUid, service->pid() + 1};
    for (const NetworkManagerPeer& peer : {wrongUser, wrongProcess}) {
        const NetworkManagerConnectivityState said = AskNetworkManagerConnectivity(peer, std::chrono::seconds(5));
        EXPECT_FALSE(said.asked);
        EXPECT_EQ(said.state, 0u);
    }
    EXPECT_TRUE(calls().empty());
}
