// Release and Renew of an adapter that NetworkManager manages, as a desktop user: through its
// D-Bus interface, where polkit decides. NetworkManager is played by network_manager_fake.py on a
// private bus that the test starts; the program is pointed at it by its settings.

#include "platform/core/system_message.h"
#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/linux_dhcp_clients.h"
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
using Lines = std::vector<std::string>;

namespace {

// "lo" is the one interface every namespace has; the fake's device claims it.
const std::string If = "lo";

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A dbus-daemon of the test's own on a socket in a temporary folder: anyone may own any name.
// The helpers it starts end with the test even when it crashes (setpriv's parent-death signal).
class PrivateBus {
public:
    PrivateBus()
    {
        const std::string socket = dir_.file("bus");
        WriteFileBytes(dir_.file("bus.conf"),
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>\n"
                       "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>\n"
                       "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755)); // a user's program too
        started_ = daemon_.start({"setpriv", "--pdeathsig", "TERM", "dbus-daemon", "--nofork",
                                  "--config-file=" + dir_.file("bus.conf")}) &&
            WaitFor([&] { return std::filesystem::exists(socket); });
        address_ = "unix:path=" + socket;
    }
    bool started() const { return started_; }
    const std::string& address() const { return address_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    ChildProcess daemon_;
    bool started_ = false;
    std::string address_;
};

// The fake NetworkManager on its bus, one for the whole suite: starting Python costs most of a
// second. Its answers are switched through its mode file.
class FakeNetworkManager {
public:
    FakeNetworkManager()
    {
        const char* source = std::getenv("NK_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/dhcp/network_manager_fake.py";
        switchTo("up", If);
        started_ = bus_.started() &&
            process_.start({"setpriv", "--pdeathsig", "TERM", "/usr/bin/python3", script, bus_.address(),
                            bus_.file("record"), bus_.file("mode")}) &&
            WaitFor([&] { return ReadFileBytes(bus_.file("record")).find("ready\n") != std::string::npos; });
    }
    bool started() const { return started_; }
    const std::string& address() const { return bus_.address(); }
    int pid() const { return process_.pid(); }

    // Its answers from now on, with its record started afresh.
    void switchTo(const std::string& mode, const std::string& device)
    {
        WriteFileBytes(bus_.file("mode"), device + " " + mode + "\n");
        std::filesystem::remove(bus_.file("record"));
    }

    // What it was asked since it started or was switched.
    Lines calls() const
    {
        std::istringstream in(ReadFileBytes(bus_.file("record")));
        Lines out;
        for (std::string line; std::getline(in, line);)
            if (line != "ready")
                out.push_back(line);
        return out;
    }

private:
    PrivateBus bus_;
    ChildProcess process_;
    bool started_ = false;
};

class NetworkManagerBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new FakeNetworkManager; }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(service->started())
            << "the fake NetworkManager did not take its name (dbus-daemon, python3-dbus, python3-gi)";
        switchTo("up");
        settings.renew = std::chrono::milliseconds(600);
        settings.command = std::chrono::milliseconds(3000);
        settings.networkManagerDb = leases.path();
        settings.systemBus = service->address();
        settings.systemServiceUid = ::geteuid(); // the fake runs as whoever runs the test
        std::filesystem::permissions(leases.path(), std::filesystem::perms(0755));
        WriteFileBytes(leases.file("internal-5e2f0c1a-8d3b-4c1e-9a57-0b4f3a2d1c9e-" + If + ".lease"),
                       "ADDRESS=198.18.1.100\nSERVER_ADDRESS=198.18.1.2\nLIFETIME=3600\n");
        // NetworkManager as a user sees it: root's process, whose executable a user may not check.
        table.add(service->pid(), "NetworkManager", {"/usr/sbin/NetworkManager", "--no-daemon"},
                  ProcessTrust::RootUnverified);
        clients = MakeLinuxDhcpClients(settings);
    }

    static void switchTo(const std::string& mode, const std::string& device = If) { service->switchTo(mode, device); }
    static Lines calls() { return service->calls(); }

    static inline FakeNetworkManager* service = nullptr;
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
        EXPECT_EQ(clients->renew(If), ERROR_FILE_NOT_FOUND) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, settings.renew + std::chrono::seconds(1)) << c.what;
        EXPECT_EQ(calls(), (Lines{"GetDeviceByIpIface lo", "ActivateConnection / lo /"})) << c.what;
    }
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
