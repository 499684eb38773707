#pragma once
// What a lab test needs of the lab that scripts/lab.sh builds for it: the variables it gives its
// command, the check every lab test starts with, `ip` commands in the PC namespace, the PC's
// addresses, the lab's DHCP server and its dhclient, and what a test's DHCP commands leave behind.

#include "platform/core/service.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/files/runtime_folder.h"
#include "platform/files/text_file.h"
#include "platform/processes/process_runner.h"
#include "platform/processes/process_table.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ifaddrs.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nk_test {

inline std::string LabVar(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The same, for the window's fields.
inline QString LabText(const char* name) { return QString::fromStdString(LabVar(name)); }

// Lab programs call this first: outside the lab they must not run at all.
inline bool InLab() { return !LabVar("NK_LAB_ID").empty() && !LabVar("NK_LAB_GATEWAY").empty(); }

// Runs `ip ARGS...` in the PC namespace.
inline platform::CommandResult RunLabIp(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{platform::FindSystemProgram("ip")};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::ProcessRunner::real().run(argv, std::chrono::seconds(10), true);
}

// The same for a command that must succeed: returns its output; a failure fails the test.
inline std::string LabIp(const std::vector<std::string>& args)
{
    const platform::CommandResult result = RunLabIp(args);
    EXPECT_TRUE(result.succeeded()) << "ip command failed: " << result.output;
    return result.output;
}

// The first IPv4 address of an interface, empty when it has none.
inline std::string Ipv4Of(const std::string& ifname)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && ifname == a->ifa_name) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            return text;
        }
    }
    return {};
}

// Whether dnsmasq's lease table holds an address.
inline bool ServerHoldsLease(const std::string& address)
{
    return platform::ReadTextFile(LabVar("NK_LAB_DNSMASQ_LEASES")).find(" " + address + " ") != std::string::npos;
}

// Waits for a condition that another process brings about, at most `seconds`.
template <class Condition>
bool Eventually(Condition condition, int seconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// "stop-dhcp" or "start-dhcp" through the lab's own script. Not through the program's runner:
// that rightly refuses a script in a clone that others may write, such as one under /tmp.
inline bool DhcpServer(const char* action)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(LabText("NK_SOURCE_DIR") + "/scripts/lab.sh", {"ctl", LabText("NK_LAB_ID"), action});
    if (!script.waitForFinished(30000)) {
        script.kill();
        script.waitForFinished();
        return false;
    }
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// While it lives, a renew gives up on the DHCP server after 3 s instead of the program's 20 s, for
// the window too. Only for a renew that must fail: with the lab's server stopped no answer comes
// however long one waits, and a renew that must succeed keeps the program's own bound.
class ShortRenewWait {
public:
    ShortRenewWait() : clients_(platform::MakeLinuxDhcpClients(settings())), use_(*clients_) {}
    platform::DhcpClients& clients() { return *clients_; }

private:
    static platform::DhcpSettings settings()
    {
        platform::DhcpSettings s;
        s.renew = std::chrono::seconds(3);
        return s;
    }
    std::unique_ptr<platform::DhcpClients> clients_;
    platform::ScopedService<platform::DhcpClients> use_;
};

// The lab's own dhclient, as lab.sh starts it; its pid file names the running one.
inline std::vector<std::string> LabDhclientCommand()
{
    const std::string dir = LabVar("NK_LAB_DIR");
    return {"dhclient", "-4", "-v", "-pf", dir + "/dhclient.pid", "-lf", dir + "/dhclient.leases",
            "-sf", dir + "/dhclient-script", LabVar("NK_LAB_DHCP_IF")};
}

// One dhclient of our network namespace as /proc records it.
struct DhclientRecord {
    int pid = 0, parent = 0;
    char state = '?';
    unsigned long long startTicks = 0; // clock ticks after boot
    std::vector<std::string> argv;
};

// Every dhclient of our network namespace, zombies included, read from /proc itself rather than
// through the program's scan.
inline std::vector<DhclientRecord> DhclientRecords()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path ourNet = fs::read_symlink("/proc/self/ns/net", ec);
    std::vector<DhclientRecord> out;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string dir = entry.path().string();
        const std::string stat = platform::ReadTextFile(dir + "/stat", 4096);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat.find("(dhclient)") == std::string::npos ||
            fs::read_symlink(dir + "/ns/net", ec) != ourNet)
            continue;
        DhclientRecord r;
        r.pid = std::atoi(entry.path().filename().c_str());
        r.state = stat[close + 2];
        // After the state: the parent is the 1st field, the start time the 19th.
        std::istringstream rest(stat.substr(close + 3));
        std::string field;
        for (int i = 1; i <= 19 && rest >> field; ++i) {
            if (i == 1)
                r.parent = std::atoi(field.c_str());
            if (i == 19)
                r.startTicks = std::strtoull(field.c_str(), nullptr, 10);
        }
        r.argv = platform::SplitCommandLine(platform::ReadTextFile(dir + "/cmdline", 64 * 1024));
        out.push_back(std::move(r));
    }
    return out;
}

// The living dhclients whose command line `names` accepts, counted as clients: a dhclient forks
// before it runs its script, and its first process forks the one that stays, so a dhclient whose
// parent is a dhclient is part of that client, not a second one.
template <class Names>
std::vector<DhclientRecord> DhclientClients(Names names)
{
    const std::vector<DhclientRecord> records = DhclientRecords();
    const auto isDhclient = [&](int pid) {
        return std::any_of(records.begin(), records.end(), [&](const DhclientRecord& r) { return r.pid == pid; });
    };
    std::vector<DhclientRecord> clients;
    for (const DhclientRecord& r : records)
        if (r.state != 'Z' && !isDhclient(r.parent) && names(r.argv))
            clients.push_back(r);
    return clients;
}

// How many clients name the interface (any interface when empty).
inline std::size_t DhclientsNaming(const std::string& ifname)
{
    return DhclientClients([&](const std::vector<std::string>& argv) {
               const auto first = argv.begin() + (argv.empty() ? 0 : 1);
               return ifname.empty() || std::find(first, argv.end(), ifname) != argv.end();
           })
        .size();
}

// What a count saw: each dhclient with its parent, state, start and command line.
inline std::string DhclientsSeen()
{
    std::string text = "\ndhclients seen:";
    for (const DhclientRecord& r : DhclientRecords()) {
        text += "\n  pid " + std::to_string(r.pid) + " parent " + std::to_string(r.parent) + " state " + r.state +
            " started at tick " + std::to_string(r.startTicks) + ":";
        for (const auto& a : r.argv)
            text += " " + a;
    }
    return text;
}

// The lab's own dhclient: the one client whose command line names the lab's pid file, 0 when
// none shows within a few seconds. Read from /proc, not from that file: right after a foreground
// dhclient returns, the file can still be empty or name the client before it (seen in the lab).
inline int LabDhclientPid()
{
    const std::string pidFile = LabVar("NK_LAB_DIR") + "/dhclient.pid";
    int pid = 0;
    Eventually([&] {
        const auto clients = DhclientClients([&](const std::vector<std::string>& argv) {
            return std::find(argv.begin(), argv.end(), pidFile) != argv.end();
        });
        pid = clients.size() == 1 ? clients.front().pid : 0;
        return pid != 0;
    });
    return pid;
}

// Whether a process has ended. A zombie has: the lab's daemons belong to init, which here reaps
// them up to two seconds late.
inline bool ProcessEnded(int pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    const std::string stat = platform::ReadTextFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Stops the lab's dhclient (SIGTERM: it keeps the address); succeeds once it is gone.
inline ::testing::AssertionResult StopLabDhclient()
{
    const int pid = LabDhclientPid();
    if (pid <= 0)
        return ::testing::AssertionFailure() << "no single lab dhclient to stop" << DhclientsSeen();
    if (::kill(pid, SIGTERM) != 0 || !Eventually([&] { return ProcessEnded(pid); }))
        return ::testing::AssertionFailure() << "the lab dhclient " << pid << " did not end" << DhclientsSeen();
    return ::testing::AssertionSuccess();
}

// Stops the lab's dhclient and starts it again; processes started before then come before it in
// the process list. Succeeds once it is bound again.
inline ::testing::AssertionResult RestartLabDhclient()
{
    if (const auto stopped = StopLabDhclient(); !stopped)
        return stopped;
    const auto started = platform::ProcessRunner::real().run(LabDhclientCommand(), std::chrono::seconds(30), false);
    if (!started.succeeded())
        return ::testing::AssertionFailure() << "the lab dhclient did not bind again" << DhclientsSeen();
    return ::testing::AssertionSuccess();
}

// A second adapter of the PC on the DHCP segment, joined to the gateway's bridge; removed again
// (with its peer) when the test ends.
class SecondDhcpAdapter {
public:
    explicit SecondDhcpAdapter(std::string name) : name_(std::move(name))
    {
        const std::string gw = LabVar("NK_LAB_GW_NS");
        ok_ =
            RunLabIp({"link", "add", name_, "type", "veth", "peer", "name", "pc-" + name_, "netns", gw}).succeeded() &&
            RunLabIp({"-n", gw, "link", "set", "pc-" + name_, "master", "br0"}).succeeded() &&
            RunLabIp({"-n", gw, "link", "set", "pc-" + name_, "up"}).succeeded() &&
            RunLabIp({"link", "set", name_, "up"}).succeeded();
    }
    ~SecondDhcpAdapter() { RunLabIp({"link", "del", name_}); }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool ok_ = false;
};

// Ends every dhclient of the PC (the lab's own and whatever a test's commands started) and brings
// the lab's own back, so the next test starts from the lab as built.
inline void RestoreLabDhclient()
{
    for (const auto& p : platform::ProcessTable::real().sameNetworkNamespace({"dhclient"}))
        ::kill(p.pid, SIGTERM);
    Eventually([] { return platform::ProcessTable::real().sameNetworkNamespace({"dhclient"}).empty(); });
    platform::ProcessRunner::real().run(LabDhclientCommand(), std::chrono::seconds(30), false);
}

// The releases that the program keeps for this namespace in root's /run/netkestrel are removed
// when the test ends, and the folder with them when it is left empty.
struct ReleaseRecordsCleanup {
    ~ReleaseRecordsCleanup()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string prefix = "released-" + platform::NetworkNamespaceTag() + "-";
        for (const auto& entry : fs::directory_iterator("/run/netkestrel", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                fs::remove(entry.path(), ec);
        fs::remove("/run/netkestrel", ec); // only when left empty
    }
};

// The machine's default dhclient files: what a test's commands create there is removed again,
// and the test says whether anything was written.
class DefaultFiles {
public:
    DefaultFiles()
    {
        for (const char* p : kPaths)
            before_.push_back(state(p));
    }
    ~DefaultFiles()
    {
        for (std::size_t i = 0; i < std::size(kPaths); ++i)
            if (before_[i].empty())
                ::unlink(kPaths[i]);
    }
    bool unchanged() const
    {
        for (std::size_t i = 0; i < std::size(kPaths); ++i)
            if (state(kPaths[i]) != before_[i])
                return false;
        return true;
    }

private:
    static constexpr const char* kPaths[] = {"/run/dhclient.pid", "/var/lib/dhcp/dhclient.leases"};
    static std::string state(const char* path)
    {
        struct stat st {};
        if (::lstat(path, &st) != 0)
            return {};
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    std::vector<std::string> before_;
};

} // namespace nk_test

// A lab test case starts with this: outside the lab it says why it cannot run.
#define NK_REQUIRE_LAB()                                                                               \
    do {                                                                                               \
        if (!nk_test::InLab())                                                                         \
            GTEST_SKIP() << "skipped: needs the network lab (scripts/lab.sh run)";                     \
    } while (0)
