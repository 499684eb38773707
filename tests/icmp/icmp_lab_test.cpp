// Echoes and look-ups inside the network lab: a real gateway, an address whose packets are
// dropped, one that is answered "unreachable", names served by the lab's DNS, the unprivileged
// ICMP datagram socket path, a host of our own that answers wrongly on purpose, a process out of
// descriptors, and a capability copy run by an ordinary user.

#include "icmp/Ping.h"
#include "pingtest/PingThread.h"
#include "platform/core/last_error.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"
#include "tests/icmp/probe_fields.h"
#include "tests/icmp/pump.h"
#include "tests/support/lab_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using nk_test::LabVar;

namespace {

struct Outcome {
    int result = -1;
    std::vector<std::string> log;
    ICMP_ECHO_REPLY reply{};
    DWORD lastError = 0;
};

Outcome pingOnce(const std::string& address, int timeout)
{
    Outcome o;
    TPing ping;
    ping.OnDisplay = [&](TPing*, TICMP*, const std::string& m) { o.log.push_back(m); };
    ping.OnEchoRequest = [&](TPing*, TICMP*) { o.log.push_back("request"); };
    ping.OnEchoReply = [&](TPing*, TICMP* icmp, int s) {
        o.log.push_back("reply:" + std::to_string(s));
        o.lastError = icmp->LastError();
    };
    ping.setAddress(address);
    ping.setTimeout(timeout);
    o.result = ping.Ping();
    o.reply = ping.Reply();
    return o;
}

bool canOpen(int type)
{
    const int fd = socket(AF_INET, type, IPPROTO_ICMP);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

bool isUnreachable(DWORD status) { return status == IP_DEST_HOST_UNREACHABLE || status == IP_DEST_NET_UNREACHABLE; }

TEST(Lab, GatewayAnswers)
{
    NK_REQUIRE_LAB();
    const Outcome o = pingOnce(LabVar("NK_LAB_GATEWAY"), 4000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:1"}));
    EXPECT_EQ(inet_ntoa(o.reply.Address), LabVar("NK_LAB_GATEWAY"));
    EXPECT_EQ(o.reply.DataSize, 56);
}

TEST(Lab, DroppedAddressTimesOut)
{
    NK_REQUIRE_LAB();
    const Outcome o = pingOnce(LabVar("NK_LAB_DROPPED"), 300);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:0"}));
    EXPECT_EQ(o.reply.Status, IP_REQ_TIMED_OUT);
    EXPECT_EQ(o.lastError, IP_REQ_TIMED_OUT);
}

TEST(Lab, UnreachableEndsTheWaitWithTheReporter)
{
    NK_REQUIRE_LAB();
    const Outcome o = pingOnce(LabVar("NK_LAB_UNREACHABLE"), 60000);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:0"}));
    EXPECT_TRUE(isUnreachable(o.reply.Status)) << o.reply.Status;
    EXPECT_EQ(o.lastError, o.reply.Status);
    EXPECT_EQ(inet_ntoa(o.reply.Address), LabVar("NK_LAB_GATEWAY"));
    EXPECT_LT(o.reply.RoundTripTime, 60000u); // the error ended the wait, not the time-out
}

TEST(Lab, NamesResolveThroughTheLabDns)
{
    NK_REQUIRE_LAB();
    const Outcome o = pingOnce("gw.lab", 4000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(inet_ntoa(o.reply.Address), LabVar("NK_LAB_GATEWAY"));
}

TEST(Lab, UnresolvableNameReportsBothTexts)
{
    NK_REQUIRE_LAB();
    TICMP icmp;
    std::vector<std::string> log;
    icmp.OnDisplay = [&](TICMP*, const std::string& m) { log.push_back(m); };
    icmp.setAddress("nosuchhost.lab");
    EXPECT_EQ(icmp.Ping(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Unable to resolve nosuchhost.lab", "Invalid host address"}));
    EXPECT_EQ(icmp.LastError(), IP_BAD_DESTINATION);
}

TEST(Lab, AsynchronousLookupsCompleteOnTheHiddenWindow)
{
    NK_REQUIRE_LAB();
    struct Case { const char* name; int error; const char* result; };
    for (const Case& c : {Case{"srv.lab", 0, "198.18.1.2"}, Case{"nosuchhost.lab", int(WSAHOST_NOT_FOUND), ""}}) {
        TPing ping;
        std::vector<int> errors;
        ping.OnDnsLookupDone = [&](TPing*, WORD e) { errors.push_back(e); };
        ping.DnsLookup(c.name);
        nk_test::PumpUntil([&] { return !errors.empty(); });
        EXPECT_EQ(errors, std::vector<int>{c.error}) << c.name;
        EXPECT_EQ(ping.DnsResult(), c.result);
    }
}

constexpr const char* kEveryGroup = "0 2147483647";
constexpr const char* kNoGroup = "1 0";

// Sets which groups may open ICMP datagram sockets in this namespace, for one scope.
class PingGroupRange {
public:
    explicit PingGroupRange(const std::string& range = kEveryGroup)
    {
        std::ifstream("/proc/sys/net/ipv4/ping_group_range") >> low_ >> high_;
        write(range);
    }
    ~PingGroupRange() { write(low_ + " " + high_); }

private:
    static void write(const std::string& v) { std::ofstream("/proc/sys/net/ipv4/ping_group_range") << v; }
    std::string low_, high_;
};

// In a child without privileges: each check is one bit of the exit code.
int unprivilegedChecks()
{
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return 0x80;
    int failed = 0;
    if (const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP); raw >= 0) {
        close(raw);
        failed |= 0x40; // still privileged: the datagram path would not be what is tested
    }
    const Outcome gw = pingOnce(LabVar("NK_LAB_GATEWAY"), 4000);
    failed |= (gw.result == 1 && inet_ntoa(gw.reply.Address) == LabVar("NK_LAB_GATEWAY")) ? 0 : 0x1;
    const Outcome lo = pingOnce("127.0.0.1", 4000);
    failed |= (lo.result == 1 && lo.reply.DataSize == 56) ? 0 : 0x2;
    const Outcome un = pingOnce(LabVar("NK_LAB_UNREACHABLE"), 60000);
    failed |= (un.result == 0 && isUnreachable(un.reply.Status) &&
               inet_ntoa(un.reply.Address) == LabVar("NK_LAB_GATEWAY")) ? 0 : 0x4;
    const Outcome drop = pingOnce(LabVar("NK_LAB_DROPPED"), 300);
    failed |= (drop.result == 0 && drop.reply.Status == IP_REQ_TIMED_OUT) ? 0 : 0x8;
    return failed;
}

TEST(Lab, OrdinaryUserPingsThroughIcmpDatagramSockets)
{
    NK_REQUIRE_LAB();
    if (geteuid() != 0)
        GTEST_SKIP() << "switching net.ipv4.ping_group_range needs root";
    PingGroupRange allowed;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(unprivilegedChecks());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): gateway 1, loopback 2, "
                                         "unreachable 4, time-out 8, still privileged 64, setuid 128";
}

// A program of ours run as a child, its standard output read through a pipe; stopped and reaped
// by its pid at the end of the scope.
class Child {
public:
    // `inChild` runs between fork and exec: only async-signal-safe calls there.
    Child(std::vector<std::string> args, const std::function<void()>& inChild = {},
          std::vector<std::string> env = {})
    {
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (inChild)
                inChild();
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output, or "" when none comes within `ms`.
    std::string readLine(int ms)
    {
        std::string line;
        char c;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0 || read(out_, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    // Everything it writes until it ends, and its exit code (-1 when killed or not started).
    // Each wait, for output and then for the end, is bounded by `ms`; one that runs out is noted
    // in `output`, and a child still running then is killed.
    int finish(std::string& output, int ms)
    {
        char chunk[4096];
        for (pollfd p{out_, POLLIN, 0};;) {
            if (poll(&p, 1, ms) <= 0) {
                output += "\n(no output for " + std::to_string(ms) + " ms)";
                break;
            }
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            output.append(chunk, std::size_t(n));
        }
        if (pid_ <= 0)
            return -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pid_t ended = 0;
        while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            output += "\n(still running " + std::to_string(ms) + " ms after its output: killed)";
            kill(pid_, SIGKILL);
            ended = waitpid(pid_, &status, 0);
        }
        reaped_ = ended == pid_;
        return reaped_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

// The main thread's event loop, which runs workers' hand-offs, for the tests that start workers.
// Only for them: the other tests wait for the hidden window's messages themselves.
class EventLoop {
public:
    EventLoop() : app_(argc_, argv_) {}

private:
    int argc_ = 1;
    char name_[16] = "icmp_lab_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
};

// What a worker hands back to its cell for one echo to `host`, hand-off included.
std::string cellOf(const std::string& host, int timeout)
{
    TPingThread worker;
    std::string text;
    worker.OnTerminate = [&](TThread* sender) { text = static_cast<TPingThread*>(sender)->ResultText(); };
    worker.setCellID("81");
    worker.setHost(host);
    worker.setPingSize(56);
    worker.setPingTimeout(timeout);
    worker.setPingTTL(64);
    worker.Start();
    worker.WaitFor();
    return text;
}

// The reply time of a cell text replaced by T, so that texts of two runs compare; the time in ms
// (or -1 without one) goes to `ms`.
std::string withoutTime(const std::string& text, long& ms)
{
    static const std::regex time(" in ([0-9]+) msecs");
    std::smatch m;
    ms = std::regex_search(text, m, time) ? std::stol(m[1]) : -1;
    return std::regex_replace(text, time, " in T msecs");
}

struct SocketKind {
    const char* name;
    const char* range; // of ping_group_range while root pings
    bool datagram;
};
const SocketKind kKinds[] = {{"raw sockets", kNoGroup, false}, {"ICMP datagram sockets", kEveryGroup, true}};

#define REQUIRE_ROOT_IN_LAB()                                                                  \
    NK_REQUIRE_LAB();                                                                          \
    if (geteuid() != 0)                                                                        \
    GTEST_SKIP() << "switching net.ipv4.ping_group_range needs root"

// Our own host answers each request wrongly in one way; the worker's text for the cell must be
// the same whichever kind of socket the module had.
TEST(Lab, EachWrongReplyGivesTheSameCellOnBothSocketKinds)
{
    REQUIRE_ROOT_IN_LAB();
    const EventLoop loop;
    const std::string host = LabVar("NK_LAB_ECHO_HOST"), other = LabVar("NK_LAB_ECHO_OTHER");
    const std::string replied = "Replied in T msecs";
    const struct {
        const char* steps;
        std::string cell;
        long minMs; // the reply that counts came this late
    } cases[] = {
        {"plain", replied, 0},
        {"other", other + " Replied  in T msecs\r\n*** Not Expected IP Address", 0},
        {"longer", "Replied with 76 bytes in T msecs\r\n*** Not Expected Size", 0},
        {"shorter", "Replied with 46 bytes in T msecs\r\n*** Not Expected Size", 0},
        {"bytes", replied, 0}, // a reply is judged by who sent it and its size only
        {"badsum", "Cannot Ping Host", 0},
        {"plain,plain", replied, 0},
        {"stale", "Cannot Ping Host", 0},
        {"stale,wait,plain", replied, 100},
        {"badsum,wait,plain", replied, 100},
        {"foreign,wait,plain", replied, 100},
    };
    for (const auto& c : cases) {
        Child responder({NK_ECHO_RESPONDER, "/run/netns/" + LabVar("NK_LAB_ECHO_NS"), other, c.steps});
        ASSERT_EQ(responder.readLine(5000), "ready") << c.steps;
        for (const SocketKind& kind : kKinds) {
            PingGroupRange range(kind.range);
            ASSERT_EQ(canOpen(SOCK_DGRAM), kind.datagram) << kind.name;
            long ms = -1;
            const std::string cell = withoutTime(cellOf(host, 600), ms);
            EXPECT_EQ(cell, c.cell) << c.steps << " through " << kind.name;
            if (c.minMs) {
                EXPECT_GE(ms, c.minMs) << c.steps << " through " << kind.name;
            }
        }
    }
}

// A route of this namespace's own kind (unreachable, prohibit) to one address, for one scope.
class LocalRoute {
public:
    LocalRoute(const std::string& type, const std::string& address) : type_(type), address_(address + "/32")
    {
        added_ = run("add");
    }
    ~LocalRoute()
    {
        if (added_)
            run("del");
    }
    bool added() const { return added_; }

private:
    bool run(const char* verb)
    {
        std::string output;
        return Child({"/usr/sbin/ip", "route", verb, type_, address_}).finish(output, 5000) == 0;
    }
    std::string type_, address_;
    bool added_ = false;
};

// Echoes that this computer cannot send: the cell says why, alike on both socket kinds.
TEST(Lab, EchoesThatCannotLeaveSayWhyOnBothSocketKinds)
{
    REQUIRE_ROOT_IN_LAB();
    const EventLoop loop;
    const struct {
        const char* route;
        const char* address;
        const char* cell;
    } cases[] = {
        {"unreachable", "198.18.7.7", "Cannot Ping Host\r\nThis computer has no route to the host."},
        {"prohibit", "198.18.7.8",
         "Cannot Ping Host\r\nThe system does not let pings go to this address (a broadcast address or a "
         "firewall rule)."},
    };
    for (const auto& c : cases) {
        const LocalRoute route(c.route, c.address);
        ASSERT_TRUE(route.added()) << c.route;
        for (const SocketKind& kind : kKinds) {
            PingGroupRange range(kind.range);
            EXPECT_EQ(cellOf(c.address, 2000), c.cell) << c.route << " through " << kind.name;
        }
    }
}

// Runs only as the child of the test below: a process whose descriptors are all in use.
TEST(LabChild, WorkerOutOfDescriptors)
{
    if (!std::getenv("NK_ICMP_DESCRIPTOR_CHILD"))
        GTEST_SKIP() << "runs only as the child of Lab.OutOfDescriptorsGivesItsOwnHint";
    const EventLoop loop;
    // Mapped now, so that the worker's own load needs no descriptor.
    const HMODULE module = LoadLibraryA("icmp.dll");
    ASSERT_NE(module, nullptr);
    rlimit limit{64, 64};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;)
        taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    const std::string cell = cellOf("127.0.0.1", 1000);
    for (int fd : taken)
        close(fd);
    FreeLibrary(module);
    std::printf("cell: %s\n", cell.c_str());
    EXPECT_EQ(cell, "Unable to get ping handle\r\nThe program is out of file descriptors (too many open files).");
}

TEST(Lab, OutOfDescriptorsGivesItsOwnHint)
{
    REQUIRE_ROOT_IN_LAB();
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        Child child({"/proc/self/exe", "--gtest_filter=LabChild.WorkerOutOfDescriptors"}, {},
                    {"NK_ICMP_DESCRIPTOR_CHILD=1"});
        std::string output;
        EXPECT_EQ(child.finish(output, 20000), 0) << kind.name << ":\n" << output;
    }
}

bool holdsNetRaw(const std::string& hex) { return (std::stoull(hex, nullptr, 16) >> 13) & 1; }

// A folder of the test's own under /tmp, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/nk-capability-XXXXXX";
        if (mkdtemp(name))
            path_ = name;
        chmod(name, 0755);
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A copy of the probe with the file capability, started by nobody: after its start CAP_NET_RAW is
// neither effective nor permitted in any thread, code in the process cannot raise it again, and
// pings still work on both socket kinds, eight handles at once each getting its own replies.
TEST(Lab, CapabilityCopyGivesNetRawUpAfterItsStart)
{
    REQUIRE_ROOT_IN_LAB();
    if (access("/usr/sbin/setcap", X_OK) != 0)
        GTEST_SKIP() << "setcap is not installed (libcap2-bin)";
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string copy = folder.path() + "/probe";
    std::filesystem::copy_file(NK_CAPABILITY_PROBE, copy);
    chmod(copy.c_str(), 0755);
    std::string setcapOutput;
    ASSERT_EQ(Child({"/usr/sbin/setcap", "cap_net_raw+ep", copy}).finish(setcapOutput, 5000), 0);
    const auto asNobody = [] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
    };
    const struct {
        const char* range;
        const char* kind;
    } cases[] = {{kNoGroup, "raw"}, {kEveryGroup, "datagram"}};
    for (const auto& c : cases) {
        PingGroupRange range(c.range);
        std::string output;
        ASSERT_EQ(Child({copy}, asNobody).finish(output, 10000), 0) << output;
        const auto f = nk_test::ProbeFields(output);
        ASSERT_EQ(f.size(), 13u) << output; // the IPv6 fields are judged by the IPv6 lab suite
        EXPECT_TRUE(holdsNetRaw(f.at("exec"))) << "the copy did not get the capability: " << output;
        for (const char* step : {"start", "open", "after", "permitted", "raised"})
            EXPECT_EQ(f.at(step), "0") << step << " in " << output;
        EXPECT_EQ(f.at("nonewprivs"), "1") << output;
        EXPECT_EQ(f.at("kind"), c.kind) << output;
        EXPECT_EQ(f.at("replied"), "1") << output;
        EXPECT_EQ(f.at("own"), "24") << "of 8 handles x 3 echoes at once: " << output;
    }
}

} // namespace
