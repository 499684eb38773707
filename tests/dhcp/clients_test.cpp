#include "fixture_files.h"
#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/files/runtime_folder.h"
#include "platform/files/text_file.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_dhcp_host.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/fake_process_table.h"
#include "tests/support/link_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

using namespace platform;
using nk_test::FakeProcessRunner;
using nk_test::FakeProcessTable;
using Args = std::vector<std::string>;

namespace {

// "lo" is the one interface every namespace has: the clients below are fakes that claim it.
const std::string If = "lo";

std::string LeaseBlock(const std::string& ifname, const std::string& server, std::int64_t expire, int leaseTime)
{
    return "lease {\n  interface \"" + ifname + "\";\n  option dhcp-lease-time " + std::to_string(leaseTime) +
        ";\n  option dhcp-server-identifier " + server + ";\n  expire epoch " + std::to_string(expire) + ";\n}\n";
}

class DhcpClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (dir.path().empty() || runtime.path().empty())
            GTEST_SKIP() << "skipped: the clients' files must be root's, in a folder of /run";
        settings.renew = std::chrono::milliseconds(300);
        settings.runtimeDir = runtime.path();
        WriteFileBytes(dir.file("script"), "#!/bin/sh\n");
        settings.dhcpcdDb = dir.path();
        settings.networkManagerDb = dir.path();
        settings.networkdLeases = dir.path();
        settings.system = NoSystemConfig();
        settings.dhclientDb = dir.path();
        clients = MakeLinuxDhcpClients(settings);
    }

    void addDhclient(int pid)
    {
        table.add(pid, "dhclient",
                  {"/usr/sbin/dhclient", "-4", "-v", "-pf", dir.file("d.pid"), "-lf", dir.file("d.leases"), "-sf",
                   dir.file("script"), If});
    }
    // A dhclient released, which ends it as "dhclient -r" does.
    void releaseOfRunningDhclient()
    {
        addDhclient(4321);
        runner.answer = [&](const Args& argv) {
            if (argv[1] == "-r")
                table.remove(4321);
            return FakeProcessRunner::Exited(0);
        };
        ASSERT_EQ(clients->release(If), NO_ERROR);
    }
    Args dhclientArgs(const char* mode, bool withPidFile = true) const
    {
        Args a{"/usr/sbin/dhclient", mode, "-4"};
        if (withPidFile)
            a.insert(a.end(), {"-pf", dir.file("d.pid")});
        a.insert(a.end(), {"-lf", dir.file("d.leases"), "-sf", dir.file("script")});
        return a;
    }

    // The clients' files are root's, in folders only root can write, as on a real system.
    TempDir dir{"/run"};
    TempDir runtime{"/run"};
    nk_test::FakeClock clock{5000, 5000}; // five seconds on at every reading
    nk_test::FakeDhcpHost host; // root's rights and the interface "lo"
    DhcpSettings settings;
    FakeProcessTable table;
    FakeProcessRunner runner;
    std::unique_ptr<DhcpClients> clients;
};

} // namespace

TEST_F(DhcpClientsTest, NoClientOrUnknownInterface)
{
    table.add(10, "dhclient", {"dhclient", "-4", "eth9"});
    EXPECT_EQ(clients->release(If), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_CLIENT);
    EXPECT_FALSE(clients->lease(If).managed);
    EXPECT_EQ(clients->release("nosuchif0"), NK_ERROR_NO_SUCH_INTERFACE);
    EXPECT_EQ(clients->renew(""), NK_ERROR_NO_SUCH_INTERFACE);
    EXPECT_EQ(clients->release("-lo"), NK_ERROR_NO_SUCH_INTERFACE);
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());
}

// Only interfaces the kernel reports are acted on, and a command-driven client only with the
// rights to drive it; a user is told that root is needed, before anything runs.
TEST_F(DhcpClientsTest, InterfaceAndRightsComeFromTheHost)
{
    table.add(4321, "dhclient", {"/usr/sbin/dhclient", "-4", "-sf", dir.file("script"), "lan7"});
    EXPECT_FALSE(clients->lease("lan7").managed) << "no such interface yet";
    EXPECT_EQ(clients->renew("lan7"), NK_ERROR_NO_SUCH_INTERFACE);
    host.interfaces["lan7"] = 7;
    EXPECT_TRUE(clients->lease("lan7").managed);
    host.rights = false;
    EXPECT_EQ(clients->release("lan7"), NK_ERROR_DHCP_NEEDS_ROOT);
    EXPECT_EQ(clients->renew("lan7"), NK_ERROR_DHCP_NEEDS_ROOT);
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());
}

TEST_F(DhcpClientsTest, DhclientLeaseFromItsOwnLeaseFile)
{
    addDhclient(4321);
    const std::int64_t expire = std::time(nullptr) + 1800;
    WriteFileBytes(dir.file("d.leases"), LeaseBlock(If, "198.18.1.9", expire - 5000, 600) +
                                             LeaseBlock(If, "198.18.1.2", expire, 3600));
    const DhcpLease lease = clients->lease(If);
    EXPECT_TRUE(lease.managed);
    EXPECT_EQ(lease.client, "dhclient");
    EXPECT_EQ(lease.server, "198.18.1.2");
    EXPECT_EQ(lease.expires, static_cast<std::uint32_t>(expire));
    EXPECT_EQ(lease.obtained, static_cast<std::uint32_t>(expire - 3600));

    // A lease past its end stays what it was: that it expired, and when, is what a user needs.
    const std::int64_t ended = std::time(nullptr) - 1;
    WriteFileBytes(dir.file("d.leases"), LeaseBlock(If, "198.18.1.2", ended, 3600));
    const DhcpLease expired = clients->lease(If);
    EXPECT_TRUE(expired.managed);
    EXPECT_EQ(expired.server, "198.18.1.2");
    EXPECT_EQ(expired.expires, static_cast<std::uint32_t>(ended));
}

TEST_F(DhcpClientsTest, DhclientReleaseWithItsPidFileThenRenewStartsItAgain)
{
    addDhclient(4321);
    WriteFileBytes(dir.file("d.pid"), "4321\n");
    runner.answer = [&](const Args& argv) {
        table.remove(4321); // "dhclient -r" stops the daemon its pid file names
        (void)argv;
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->release(If), NO_ERROR);
    Args release = dhclientArgs("-r");
    release.push_back(If);
    ASSERT_EQ(runner.commands.size(), 1u);
    EXPECT_EQ(runner.commands[0], release);
    EXPECT_TRUE(table.sentSignals.empty());

    // No dhclient runs now, yet the interface still has its client: Renew can start it again.
    EXPECT_TRUE(clients->lease(If).managed);
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    Args renew = dhclientArgs("-1");
    renew.push_back(If);
    EXPECT_EQ(runner.commands.back(), renew);
}

// Started without waiting, a client driven by commands answers before the start returns, and what
// its release leaves (a stopped client) is there for the started renew as for the waited one.
TEST_F(DhcpClientsTest, StartedReleaseAndRenewAnswerAtOnceAndKeepTheReleasedClient)
{
    addDhclient(4321);
    WriteFileBytes(dir.file("d.pid"), "4321\n");
    runner.answer = [&](const Args&) {
        table.remove(4321);
        return FakeProcessRunner::Exited(0);
    };
    std::vector<DWORD> heard;
    const auto hear = [&](DWORD r) { heard.push_back(r); };
    clients->start(DhcpAction::Release, If, nullptr, hear);
    EXPECT_EQ(heard, std::vector<DWORD>{NO_ERROR});
    clients->start(DhcpAction::Renew, If, nullptr, hear);
    EXPECT_EQ(heard, (std::vector<DWORD>{NO_ERROR, NO_ERROR}));
    Args renew = dhclientArgs("-1");
    renew.push_back(If);
    EXPECT_EQ(runner.commands.back(), renew);
    clients->start(DhcpAction::Renew, "nosuchif0", nullptr, hear);
    EXPECT_EQ(heard.back(), NK_ERROR_NO_SUCH_INTERFACE);
}

// The program ends after a release and starts again: the new run still knows the released adapter
// from the record in its runtime folder, and its renew starts the very client that was stopped.
TEST_F(DhcpClientsTest, ReleasedAdapterIsKnownAfterARestart)
{
    releaseOfRunningDhclient();
    runner.commands.clear();

    auto restarted = MakeLinuxDhcpClients(settings);
    const DhcpLease lease = restarted->lease(If);
    EXPECT_TRUE(lease.managed);
    EXPECT_EQ(lease.client, "dhclient");
    EXPECT_EQ(lease.server, "");
    EXPECT_EQ(restarted->renew(If), NO_ERROR);
    Args renew = dhclientArgs("-1");
    renew.push_back(If);
    EXPECT_EQ(runner.commands, (std::vector<Args>{renew}));

    // Started again, the client is its own record: a third run knows of no released adapter.
    EXPECT_FALSE(MakeLinuxDhcpClients(settings)->lease(If).managed);
}

// Looking up leases makes no runtime folder; the first release that must be kept makes it.
TEST_F(DhcpClientsTest, RuntimeFolderIsMadeOnlyToKeepARelease)
{
    settings.runtimeDir = runtime.file("later");
    clients = MakeLinuxDhcpClients(settings);
    addDhclient(4321);
    host.interfaces["lan7"] = 7; // no client: a release of ours is looked for
    EXPECT_FALSE(clients->lease("lan7").managed);
    EXPECT_TRUE(clients->lease(If).managed);
    EXPECT_FALSE(std::filesystem::exists(settings.runtimeDir));
    runner.answer = [&](const Args&) {
        table.remove(4321);
        return FakeProcessRunner::Exited(0);
    };
    ASSERT_EQ(clients->release(If), NO_ERROR);
    EXPECT_TRUE(std::filesystem::exists(settings.runtimeDir + "/released-" + NetworkNamespaceTag() + "-" + If));
}

// The record is taken only as the program wrote it: for this interface and within its bound.
TEST_F(DhcpClientsTest, ReleaseRecordThatIsNotOursIsIgnored)
{
    releaseOfRunningDhclient();
    const std::string record = runtime.file("released-" + NetworkNamespaceTag() + "-" + If);
    const std::string written = ReadFileBytes(record);
    ASSERT_FALSE(written.empty());
    using namespace std::string_literals;
    const std::string other = "netkestrel-released-1\0eth0\0dhclient\0/usr/sbin/dhclient\0eth0\0"s;
    const std::string cases[] = {
        other,                                        // another interface's
        "dhclient -4 " + If,                          // not our format
        written + std::string(70000, 'x'),            // past the bound
    };
    for (const auto& bytes : cases) {
        WriteFileBytes(record, bytes);
        EXPECT_FALSE(MakeLinuxDhcpClients(settings)->lease(If).managed) << bytes.substr(0, 40);
    }
    std::filesystem::remove(record);
    std::filesystem::create_symlink(dir.file("elsewhere"), record);
    WriteFileBytes(dir.file("elsewhere"), written);
    EXPECT_FALSE(MakeLinuxDhcpClients(settings)->lease(If).managed) << "a link is not followed";
}

// No client runs, but the system's configuration brings the interface up with DHCP: it is a DHCP
// adapter, shows the server of the lease its client keeps while that is valid, and Renew starts
// the client that the system would start.
TEST_F(DhcpClientsTest, ConfiguredForDhcpWithNoClientRunning)
{
    const std::string program = FindSystemProgram("dhclient");
    const auto dhcpcdSeconds = std::to_string(std::max<long long>(1, settings.renew.count() / 1000));
    WriteFileBytes(dir.file("interfaces"), "iface " + If + " inet dhcp\n");
    WriteFileBytes(dir.file("dhcpcd.service"), "");
    WriteFileBytes(dir.file("dhclient." + If + ".leases"), LeaseBlock(If, "198.18.1.2", std::time(nullptr) + 600, 3600));
    const struct {
        const char* why;
        std::string SystemConfigFolders::*folder;
        std::string path;
        const char* client;
        const char* server;
        Args renew;
    } cases[] = {
        {"ifupdown", &SystemConfigFolders::ifupdown, dir.file("interfaces"), "dhclient", "198.18.1.2",
         {program, "-1", "-4", "-pf", "/run/dhclient." + If + ".pid", "-i", "-lf", dir.file("dhclient." + If + ".leases"),
          "-I", "-df", dir.file("dhclient6." + If + ".leases"), If}},
        {"dhcpcd", &SystemConfigFolders::dhcpcdService, dir.file("dhcpcd.service"), "dhcpcd", "",
         {"dhcpcd", "-w", "-t", dhcpcdSeconds, If}},
    };
    for (const auto& c : cases) {
        runner.commands.clear();
        settings.system = NoSystemConfig();
        settings.system.*c.folder = c.path;
        clients = MakeLinuxDhcpClients(settings);
        const DhcpLease lease = clients->lease(If);
        EXPECT_TRUE(lease.managed) << c.why;
        EXPECT_EQ(lease.client, c.client) << c.why;
        EXPECT_EQ(lease.server, c.server) << c.why;
        EXPECT_EQ(clients->renew(If), NO_ERROR) << c.why;
        EXPECT_EQ(runner.commands, (std::vector<Args>{c.renew})) << c.why;
    }
}

TEST_F(DhcpClientsTest, DhclientOfSeveralInterfacesIsStartedAgainForTheOthersAfterARelease)
{
    table.add(4321, "dhclient",
              {"/usr/sbin/dhclient", "-4", "-pf", dir.file("d.pid"), "-lf", dir.file("d.leases"), "-sf",
               dir.file("script"), "lan3", If, "lan5"});
    WriteFileBytes(dir.file("d.pid"), "4321\n");
    runner.answer = [&](const Args& argv) {
        if (argv[1] == "-r")
            table.remove(4321); // the daemon of all three interfaces ends with the release
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->release(If), NO_ERROR);
    Args release = dhclientArgs("-r");
    release.push_back(If);
    Args restart = dhclientArgs("-nw");
    restart.insert(restart.end(), {"lan3", "lan5"});
    EXPECT_EQ(runner.commands, (std::vector<Args>{release, restart}));

    // Renew of the released one: the others' client gives way to one client for all three again,
    // and the renew waits until the released one itself is bound, not just any of the three.
    table.add(4400, "dhclient", restart);
    WriteFileBytes(dir.file("d.pid"), "4400\n");
    const std::int64_t now = std::time(nullptr);
    runner.answer = [&](const Args&) {
        WriteFileBytes(dir.file("d.leases"), LeaseBlock(If, "198.18.1.2", now - 60 + 3600, 3600) +
                                                 LeaseBlock("lan3", "198.18.1.2", now + 3600, 3600));
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER) << "only lan3 bound since the renew began";
    EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{4400, SIGTERM}}));
    Args renew = dhclientArgs("-1");
    renew.insert(renew.end(), {"lan3", If, "lan5"});
    EXPECT_EQ(runner.commands.back(), renew) << "no restart: the attempt's daemon keeps trying";

    runner.answer = [&](const Args&) {
        const std::int64_t bound = std::time(nullptr);
        WriteFileBytes(dir.file("d.leases"), LeaseBlock("lan3", "198.18.1.2", bound + 3600, 3600) +
                                                 LeaseBlock(If, "198.18.1.2", bound + 3600, 3600));
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), renew);
}

TEST_F(DhcpClientsTest, DhclientWhosePidFileNamesAnotherProcessIsStoppedByItsOwnPid)
{
    addDhclient(4321);
    WriteFileBytes(dir.file("d.pid"), "999\n"); // e.g. a default pid file shared with another namespace
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{4321, SIGTERM}}));
    Args release = dhclientArgs("-r", false);
    release.insert(release.end(), {"--no-pid", If});
    ASSERT_EQ(runner.commands.size(), 1u);
    EXPECT_EQ(runner.commands[0], release);
}

TEST_F(DhcpClientsTest, FailedRenewStopsTheAttemptThatWentToTheBackgroundBeforeTheRestart)
{
    struct Case {
        std::string why;
        int pidInFile;
        ProcessTrust trust;
        bool samePidFile;
        bool stopped;
    } cases[] = {
        {"the attempt's daemon, named by the pid file", 5555, ProcessTrust::Verified, true, true},
        {"a stale pid file naming another program's dhclient", 5555, ProcessTrust::Verified, false, false},
        {"an unverified process", 5555, ProcessTrust::RootUnverified, true, false},
        {"a pid file naming no process: the attempt is known by its command line", 6666, ProcessTrust::Verified,
         true, true},
    };
    for (const auto& c : cases) {
        table.processes.clear();
        table.sentSignals.clear();
        runner.commands.clear();
        addDhclient(4321);
        WriteFileBytes(dir.file("d.pid"), "4321\n");
        runner.answer = [&](const Args& argv) {
            if (argv[1] != "-1")
                return FakeProcessRunner::Exited(0);
            Args forked = argv;
            if (!c.samePidFile)
                forked[4] = dir.file("other.pid");
            table.add(5555, "dhclient", forked, c.trust);
            WriteFileBytes(dir.file("d.pid"), std::to_string(c.pidInFile) + "\n");
            return FakeProcessRunner::TimedOut();
        };
        EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER) << c.why;
        std::vector<std::pair<int, int>> sentSignals{{4321, SIGTERM}};
        if (c.stopped)
            sentSignals.emplace_back(5555, SIGTERM);
        EXPECT_EQ(table.sentSignals, sentSignals) << c.why;
        ASSERT_EQ(runner.commands.size(), 2u) << c.why;
        EXPECT_EQ(runner.commands[1][1], "-nw") << c.why;
    }
}

// A client of the interface that is still there when another would start, however briefly,
// means two clients for one interface: the old one goes first, or nothing new starts.
TEST_F(DhcpClientsTest, NoSecondDhclientStartsBeforeTheOldOneIsGone)
{
    // The shared daemon that "dhclient -r" signalled outlives the wait: no restart for the others.
    table.add(4321, "dhclient",
              {"/usr/sbin/dhclient", "-4", "-pf", dir.file("d.pid"), "-lf", dir.file("d.leases"), "-sf",
               dir.file("script"), "lan3", If});
    WriteFileBytes(dir.file("d.pid"), "4321\n");
    table.stuck = {4321};
    EXPECT_EQ(clients->release(If), NK_ERROR_DHCP_CLIENT_STILL_RUNNING);
    ASSERT_EQ(runner.commands.size(), 1u) << "only the release ran";
    EXPECT_EQ(runner.commands[0][1], "-r");

    // The others' client restarted after a release has not written the pid file yet when the
    // released adapter is renewed: it is known by its own command line and stopped first.
    table.stuck.clear();
    runner.commands.clear();
    runner.answer = [&](const Args& argv) {
        if (argv[1] == "-r") {
            table.remove(4321);
            ::unlink(dir.file("d.pid").c_str());
        }
        if (argv[1] == "-nw")
            table.add(4400, "dhclient", argv);
        if (argv[1] == "-1") {
            const std::int64_t bound = std::time(nullptr);
            WriteFileBytes(dir.file("d.leases"), LeaseBlock(If, "198.18.1.2", bound + 3600, 3600));
        }
        return FakeProcessRunner::Exited(0);
    };
    ASSERT_EQ(clients->release(If), NO_ERROR);
    table.sentSignals.clear();
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{4400, SIGTERM}}));
    EXPECT_EQ(runner.commands.back()[1], "-1");

    // A failed renew: the attempt's first process has exited with the code, its child has not yet.
    // It is stopped before the restart; one that will not end leaves no restart beside it.
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the attempt's child ends" : "the attempt's child is stuck");
        table.processes.clear();
        table.sentSignals.clear();
        runner.commands.clear();
        table.stuck.clear();
        addDhclient(4321);
        WriteFileBytes(dir.file("d.pid"), "4321\n");
        runner.answer = [&](const Args& argv) {
            if (argv[1] != "-1")
                return FakeProcessRunner::Exited(0);
            table.add(5556, "dhclient", argv);
            if (!ends)
                table.stuck = {5556};
            return FakeProcessRunner::Exited(2);
        };
        EXPECT_EQ(clients->renew(If), ends ? NK_ERROR_NO_DHCP_ANSWER : NK_ERROR_DHCP_CLIENT_STILL_RUNNING);
        EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{4321, SIGTERM}, {5556, SIGTERM}}));
        ASSERT_EQ(runner.commands.size(), ends ? 2u : 1u);
        if (ends) {
            EXPECT_EQ(runner.commands[1][1], "-nw");
        }
    }
}

TEST_F(DhcpClientsTest, DhclientRenewResults)
{
    struct Case {
        CommandResult result;
        DWORD code;
        bool restarted; // the daemon is started again when the attempt failed
    };
    CommandResult notStarted;
    notStarted.startErrno = ENOENT;
    const Case cases[] = {
        {FakeProcessRunner::Exited(0), NO_ERROR, false},
        {FakeProcessRunner::Exited(2), NK_ERROR_NO_DHCP_ANSWER, true},
        {FakeProcessRunner::TimedOut(), NK_ERROR_NO_DHCP_ANSWER, true},
        {FakeProcessRunner::Exited(1, "socket: Permission denied"), ERROR_ACCESS_DENIED, true},
        {FakeProcessRunner::Exited(1, "something else"), NK_ERROR_DHCP_CLIENT_FAILED, true},
        {notStarted, NK_ERROR_DHCP_CLIENT_NOT_STARTED, true},
    };
    for (const auto& c : cases) {
        table.processes.clear();
        table.sentSignals.clear();
        runner.commands.clear();
        addDhclient(4321);
        runner.answer = [&](const Args& argv) {
            return argv[1] == "-1" ? c.result : FakeProcessRunner::Exited(0);
        };
        EXPECT_EQ(clients->renew(If), c.code) << c.code;
        EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{4321, SIGTERM}}));
        ASSERT_EQ(runner.commands.size(), c.restarted ? 2u : 1u);
        EXPECT_EQ(runner.commands[0][1], "-1");
        if (c.restarted) {
            EXPECT_EQ(runner.commands[1][1], "-nw");
        }
    }
}

TEST_F(DhcpClientsTest, LeasesOfManyInterfacesScanTheProcessesOnce)
{
    FakeProcessTable counting; // in place of the fixture's, for this test
    const auto leases = clients->leases({If, "nosuchif0", If});
    EXPECT_EQ(counting.scans, 1);
    ASSERT_EQ(leases.size(), 3u);
    for (const auto& l : leases)
        EXPECT_FALSE(l.managed);
}

TEST(DhcpClientsScan, LeaseLookupsShareAScanForASecondButReleaseAndRenewScanAfresh)
{
    nk_test::FakeClock clock(1000, 0);
    FakeProcessTable counting;
    auto clients = MakeLinuxDhcpClients(DhcpSettings{});
    clients->lease(If);
    clock.advance(999);
    clients->lease(If);
    EXPECT_EQ(counting.scans, 1);
    clock.advance(1);
    clients->lease(If);
    EXPECT_EQ(counting.scans, 2);
    clients->release(If);
    clients->renew(If);
    EXPECT_EQ(counting.scans, 4);
    clients->lease(If); // the page refreshed after a release sees the clients as they are now
    EXPECT_EQ(counting.scans, 5);
}

TEST_F(DhcpClientsTest, UdhcpcIsDrivenBySignals)
{
    table.add(77, "udhcpc", {"udhcpc", "-b", "-i", If, "-s", "/etc/udhcpc/default.script"});
    EXPECT_EQ(clients->lease(If).client, "udhcpc");
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    EXPECT_EQ(table.sentSignals, (std::vector<std::pair<int, int>>{{77, SIGUSR2}, {77, SIGUSR1}}));
    table.signalErrno = EPERM;
    EXPECT_EQ(clients->renew(If), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(runner.commands.empty());

    table.processes.clear();
    table.add(78, "busybox", {"busybox", "udhcpc", "-i" + If});
    EXPECT_EQ(clients->lease(If).client, "udhcpc");
}

TEST_F(DhcpClientsTest, DhcpcdDaemonOfOneInterface)
{
    table.add(55, "dhcpcd", {"dhcpcd: " + If + " [ip4]"});
    std::filesystem::copy_file(FixturePath("dhcpcd-lan0.lease"), dir.file(If + ".lease"));
    const DhcpLease lease = clients->lease(If);
    EXPECT_EQ(lease.client, "dhcpcd");
    EXPECT_EQ(lease.server, "198.18.1.2");
    EXPECT_EQ(lease.expires - lease.obtained, 3600u);

    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), (Args{"dhcpcd", "-4", "-k", If}));

    // A renew succeeds when the daemon writes a fresh lease within the bound.
    runner.answer = [&](const Args&) {
        WriteFileBytes(dir.file(If + ".lease"), ReadFileBytes(FixturePath("dhcpcd-lan0.lease")));
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), (Args{"dhcpcd", "-4", "-N", If}));
    runner.answer = [](const Args&) { return FakeProcessRunner::Exited(0); };
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER);
}

// With privilege separation only dhcpcd's privileged proxy runs as root; the process list holds
// no other process of it.
TEST_F(DhcpClientsTest, DhcpcdKnownByItsPrivilegedProxy)
{
    table.add(57, "dhcpcd", {"dhcpcd: [privileged proxy] [ip4]"}); // names no interface
    EXPECT_FALSE(clients->lease(If).managed);
    table.add(56, "dhcpcd", {"dhcpcd: [privileged proxy] " + If + " [ip4]"});
    EXPECT_EQ(clients->lease(If).client, "dhcpcd");
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), (Args{"dhcpcd", "-4", "-k", If}));
}

TEST_F(DhcpClientsTest, DhcpcdStartedAgainAfterItsRelease)
{
    table.add(55, "dhcpcd", {"dhcpcd: " + If + " [ip4]"});
    runner.answer = [&](const Args&) {
        table.remove(55);
        return FakeProcessRunner::Exited(0);
    };
    EXPECT_EQ(clients->release(If), NO_ERROR);
    runner.answer = [](const Args&) { return FakeProcessRunner::Exited(1, "timed out"); };
    EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER);
    EXPECT_EQ(runner.commands.back(), (Args{"dhcpcd", "-4", "-w", "-t", "1", If}));
}

// A start that ran out of time after the attempt forked into the background: the attempt, named
// by its pid file, is stopped, so a failed renew leaves no client behind; a pid file that names
// another interface's or an unverified dhcpcd stops nothing.
TEST_F(DhcpClientsTest, FailedDhcpcdStartStopsTheAttemptOfItsPidFile)
{
    settings.dhcpcdRun = dir.path();
    const struct {
        const char* why;
        std::string title;
        ProcessTrust trust;
        bool stopped;
    } cases[] = {
        {"the attempt", "dhcpcd: " + If + " [ip4]", ProcessTrust::Verified, true},
        {"another interface's daemon", "dhcpcd: lan9 [ip4]", ProcessTrust::Verified, false},
        {"an unverified process", "dhcpcd: " + If + " [ip4]", ProcessTrust::RootUnverified, false},
    };
    for (const auto& c : cases) {
        table.processes.clear();
        table.sentSignals.clear();
        clients = MakeLinuxDhcpClients(settings);
        table.add(55, "dhcpcd", {"dhcpcd: " + If + " [ip4]"});
        runner.answer = [&](const Args& argv) {
            if (std::find(argv.begin(), argv.end(), "-k") != argv.end()) {
                table.remove(55);
                return FakeProcessRunner::Exited(0);
            }
            table.add(5555, "dhcpcd", {c.title}, c.trust);
            WriteFileBytes(dir.file(If + "-4.pid"), "5555\n");
            return FakeProcessRunner::TimedOut();
        };
        ASSERT_EQ(clients->release(If), NO_ERROR) << c.why;
        EXPECT_EQ(clients->renew(If), NK_ERROR_NO_DHCP_ANSWER) << c.why;
        using Signals = std::vector<std::pair<int, int>>;
        const Signals expected = c.stopped ? Signals{{5555, SIGTERM}} : Signals{};
        EXPECT_EQ(table.sentSignals, expected) << c.why;
    }
}

// Its release and renew go through its D-Bus interface: network_manager_bus_test.cpp.
TEST_F(DhcpClientsTest, NetworkManagerLease)
{
    table.add(900, "NetworkManager", {"/usr/sbin/NetworkManager", "--no-daemon"});
    EXPECT_FALSE(clients->lease(If).managed); // no DHCP lease of its own for this interface
    std::filesystem::copy_file(FixturePath("networkd.lease"),
                               dir.file("internal-5e2f0c1a-8d3b-4c1e-9a57-0b4f3a2d1c9e-" + If + ".lease"));
    const DhcpLease lease = clients->lease(If);
    EXPECT_EQ(lease.client, "NetworkManager");
    EXPECT_EQ(lease.server, "198.18.1.2");
}

// Renew asks networkd while the link is up, so the test takes a link that is.
TEST_F(DhcpClientsTest, NetworkdThroughNetworkctl)
{
    const std::string up = nk_test::AnInterfaceThatIsUp();
    if (up.empty())
        GTEST_SKIP() << "skipped: no interface is up in this network namespace";
    table.add(300, "systemd-network", {"/lib/systemd/systemd-networkd"});
    std::filesystem::copy_file(FixturePath("networkd.lease"), dir.file(std::to_string(InterfaceIndex(up))));
    const DhcpLease lease = clients->lease(up);
    EXPECT_EQ(lease.client, "systemd-networkd");
    EXPECT_EQ(lease.server, "198.18.1.2");
    EXPECT_EQ(lease.expires - lease.obtained, 3600u);
    EXPECT_EQ(clients->renew(up), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), (Args{"networkctl", "renew", up}));
    EXPECT_EQ(clients->release(up), NO_ERROR);
    EXPECT_EQ(runner.commands.back(), (Args{"networkctl", "down", up}));
}

// Root's control commands run the system's dhclient and hand it only files that root alone can
// have placed; anything else of a client's command line refuses the command.
TEST_F(DhcpClientsTest, DhclientCommandsTakeOnlyRootOnlyFiles)
{
    TempDir users;
    ASSERT_EQ(::chown(users.path().c_str(), 65534, 65534), 0);
    WriteFileBytes(users.file("script"), "#!/bin/sh\n");
    WriteFileBytes(dir.file("users-script"), "#!/bin/sh\n");
    ASSERT_EQ(::chown(dir.file("users-script").c_str(), 65534, 65534), 0);
    std::filesystem::create_directory(dir.file("group"));
    ::chmod(dir.file("group").c_str(), 0775);
    WriteFileBytes(dir.file("group/script"), "#!/bin/sh\n");
    std::filesystem::create_symlink(users.file("script"), dir.file("link-to-users"));

    const struct {
        const char* why;
        Args options;
    } refused[] = {
        {"a script in a user's folder", {"-sf", users.file("script")}},
        {"a user's script in root's folder", {"-sf", dir.file("users-script")}},
        {"a script in a group-writable folder", {"-sf", dir.file("group/script")}},
        {"root's link to a user's script", {"-sf", dir.file("link-to-users")}},
        {"a missing script", {"-sf", dir.file("missing")}},
        {"a configuration in a user's folder", {"-cf", users.file("script")}},
        {"a lease file in a user's folder", {"-lf", users.file("leases")}},
        {"a pid file in a user's folder", {"-pf", users.file("pid")}},
        {"a lease file that is a user's", {"-lf", dir.file("users-script")}},
    };
    for (const auto& c : refused) {
        table.processes.clear();
        Args argv{"/usr/sbin/dhclient", "-4", "-pf", dir.file("d.pid"), "-lf", dir.file("d.leases")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(If);
        table.add(4321, "dhclient", argv);
        EXPECT_EQ(clients->release(If), ERROR_ACCESS_DENIED) << c.why;
        EXPECT_EQ(clients->renew(If), ERROR_ACCESS_DENIED) << c.why;
    }
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());

    // A root-only copy named on the command line is still not what runs: the system's dhclient is.
    table.processes.clear();
    table.add(4321, "dhclient", {dir.file("dhclient"), "-4", "-sf", dir.file("script"), "-pf", dir.file("d.pid"),
                                 "-lf", dir.file("d.leases"), If});
    WriteFileBytes(dir.file("d.pid"), "4321\n");
    EXPECT_EQ(clients->release(If), NO_ERROR);
    ASSERT_EQ(runner.commands.size(), 1u);
    EXPECT_EQ(runner.commands[0][0], FindSystemProgram("dhclient"));
}

TEST_F(DhcpClientsTest, RootsClientThatCouldNotBeCheckedShowsItsLeaseButIsNotDriven)
{
    table.add(4321, "dhclient",
              {"/usr/sbin/dhclient", "-4", "-lf", dir.file("d.leases"), "-sf", dir.file("script"), If},
              ProcessTrust::RootUnverified);
    WriteFileBytes(dir.file("d.leases"), LeaseBlock(If, "198.18.1.2", std::time(nullptr) + 600, 3600));
    EXPECT_EQ(clients->lease(If).server, "198.18.1.2");
    EXPECT_EQ(clients->release(If), ERROR_ACCESS_DENIED);
    EXPECT_EQ(clients->renew(If), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());
}

// Started without -pf and -lf, a client uses the machine's default files; our commands use the
// program's own instead, the lease file starting with what the client's default one holds.
TEST_F(DhcpClientsTest, DhclientWithoutItsOwnFilesIsDrivenThroughPrivateOnes)
{
    table.add(4321, "dhclient", {"/sbin/dhclient", "-4", "-sf", dir.file("script"), If});
    EXPECT_EQ(clients->release(If), NO_ERROR);
    EXPECT_EQ(clients->renew(If), NO_ERROR);
    const std::string base = runtime.path() + "/dhclient-" + NetworkNamespaceTag() + "-" + If;
    const std::string program = FindSystemProgram("dhclient");
    ASSERT_EQ(runner.commands.size(), 2u);
    EXPECT_EQ(runner.commands[0],
              (Args{program, "-r", "-4", "-sf", dir.file("script"), "-lf", base + ".leases", "--no-pid", If}));
    EXPECT_EQ(runner.commands[1],
              (Args{program, "-1", "-4", "-pf", base + ".pid", "-sf", dir.file("script"), "-lf", base + ".leases", If}));
    EXPECT_EQ(ReadFileBytes(base + ".leases"), ReadTextFile("/var/lib/dhcp/dhclient.leases"));
    struct stat st {};
    ASSERT_EQ(::stat(runtime.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the runtime folder is the program's alone";
}
