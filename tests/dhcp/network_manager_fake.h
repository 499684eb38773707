#pragma once
// NetworkManager played by network_manager_fake.py on a private bus of the test's own: the bus,
// the service, and the controls a test switches its answers with.

#include "platform/dhcp/client_driver.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/fake_process_table.h"
#include "tests/tray/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nk_test {

using Lines = std::vector<std::string>;

// "lo" is the one interface every namespace has; the fake's device claims it.
inline const std::string kManagedInterface = "lo";

inline bool WaitFor(const std::function<bool()>& done)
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
        switchTo("up", kManagedInterface);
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

    // Settings that reach this fake as the system's NetworkManager, whose lease of the interface
    // is written into `leases`; `renew` bounds the wait for an activation.
    platform::DhcpSettings clientSettings(const TempDir& leases, std::chrono::milliseconds renew) const
    {
        platform::DhcpSettings settings;
        settings.renew = renew;
        settings.command = std::chrono::milliseconds(3000);
        settings.networkManagerDb = leases.path();
        settings.systemBus = address();
        settings.systemServiceUid = ::geteuid(); // the fake runs as whoever runs the test
        std::filesystem::permissions(leases.path(), std::filesystem::perms(0755));
        WriteFileBytes(leases.file("internal-5e2f0c1a-8d3b-4c1e-9a57-0b4f3a2d1c9e-" + kManagedInterface + ".lease"),
                       "ADDRESS=198.18.1.100\nSERVER_ADDRESS=198.18.1.2\nLIFETIME=3600\n");
        return settings;
    }

    // NetworkManager as a user sees it: root's process, whose executable a user may not check.
    void showIn(FakeProcessTable& table) const
    {
        table.add(pid(), "NetworkManager", {"/usr/sbin/NetworkManager", "--no-daemon"},
                  platform::ProcessTrust::RootUnverified);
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

// Tests that share one fake for their suite.
class NetworkManagerSuite : public ::testing::Test {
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
    }

    static inline FakeNetworkManager* service = nullptr;
};

} // namespace nk_test
