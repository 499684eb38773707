// ICMPv6 echoes in network namespaces of the suite's own: the suite's namespace (the "PC") is
// joined by a veth pair to a router namespace that answers, drops, refuses, reports packets too big
// for its 1280-byte link, hop limits that run out and neighbours that never answer. On loopback, a
// raw socket of the test plays an attacker that answers each request wrongly. Every case runs on
// ICMPv6 datagram sockets and on raw sockets, and as nobody without and with the capability.

#include "tests/icmp/icmp6_craft.h"
#include "tests/icmp/probe_fields.h"
#include "tests/icmp/test_sockets.h"

#include "icmp/Icmp6.h"
#include "platform/core/last_error.h"
#include "platform/icmpmodule/socket_messages.h"
#include "platform/processes/process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace platform;
using nk_test::V6;

namespace {

constexpr const char* kRouter = "2001:db8:1::1";
constexpr const char* kPicky = "2001:db8:1::7";        // the router's, answering only kSecondSource
constexpr const char* kSecondSource = "2001:db8:1::3"; // the PC's second address on the router's link
constexpr const char* kFakeRouter = "2001:db8:9::1"; // on the PC's loopback, where the attacker sends from
pid_t routerHolder = -1; // a process that keeps the router namespace alive

bool writeFile(const std::string& path, const std::string& value)
{
    std::ofstream out(path);
    out << value;
    out.close();
    return bool(out);
}

CommandResult run(std::vector<std::string> argv)
{
    return ProcessRunner::real().run(argv, std::chrono::seconds(10), true);
}

// `ip ...` in the PC's namespace, or in the router's.
std::string ip(std::vector<std::string> args, bool inRouter = false)
{
    std::vector<std::string> argv;
    if (inRouter)
        argv = {"/usr/bin/nsenter", "--net=/proc/" + std::to_string(routerHolder) + "/ns/net"};
    argv.push_back("/usr/sbin/ip");
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult r = run(argv);
    std::string command = "ip";
    for (const std::string& a : args)
        command += " " + a;
    return r.succeeded() ? "" : command + ": " + r.output;
}

std::string inRouter(std::vector<std::string> args) { return ip(std::move(args), true); }

// The router's namespace, held by a child that waits until the suite's end (the pipe closes).
bool startRouterNamespace(int& keepAlive)
{
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
        return false;
    routerHolder = fork();
    if (routerHolder == 0) {
        close(hold[1]);
        char c = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    keepAlive = hold[1];
    char c = 'n';
    pollfd p{ready[0], POLLIN, 0};
    const bool ok = routerHolder > 0 && poll(&p, 1, 5000) == 1 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return ok;
}

// The whole lab; an empty result when it stands, else what failed.
std::string buildLab()
{
    for (const char* conf : {"all", "default"})
        writeFile(std::string("/proc/sys/net/ipv6/conf/") + conf + "/accept_dad", "0");
    writeFile("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1"); // the attacker answers on loopback
    const std::string sysctls = "/usr/sbin/sysctl";
    const std::string routerNet = "--net=/proc/" + std::to_string(routerHolder) + "/ns/net";
    const CommandResult r = run({"/usr/bin/nsenter", routerNet, sysctls, "-qw", "net.ipv6.conf.all.accept_dad=0",
                                 "net.ipv6.conf.default.accept_dad=0", "net.ipv6.conf.all.forwarding=1",
                                 "net.ipv6.icmp.ratelimit=0"});
    if (!r.succeeded())
        return "router sysctl: " + r.output;
    const std::string router = std::to_string(routerHolder);
    for (const std::string& failure : {
             ip({"link", "set", "lo", "up"}),
             ip({"addr", "add", std::string(kFakeRouter) + "/128", "dev", "lo"}),
             ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1", "netns", router}),
             ip({"addr", "add", "2001:db8:1::2/64", "dev", "v0", "nodad"}),
             // Deprecated: taken only when asked for, the kernel choosing the first.
             ip({"addr", "add", std::string(kSecondSource) + "/64", "dev", "v0", "nodad", "preferred_lft", "0"}),
             ip({"link", "set", "v0", "up"}),
             ip({"-6", "route", "add", "2001:db8::/32", "via", kRouter}),
             ip({"-6", "route", "add", "unreachable", "2001:db8:f::1"}),
             ip({"-6", "route", "add", "prohibit", "2001:db8:f::2"}),
             inRouter({"link", "set", "lo", "up"}),
             inRouter({"addr", "add", std::string(kRouter) + "/64", "dev", "v1", "nodad"}),
             inRouter({"addr", "add", "fe80::1/64", "dev", "v1", "nodad"}),
             inRouter({"link", "set", "v1", "up"}),
             // Answers from kPicky reach only the PC's second address: the others' route refuses.
             inRouter({"addr", "add", std::string(kPicky) + "/64", "dev", "v1", "nodad", "preferred_lft", "0"}),
             inRouter({"-6", "route", "add", "prohibit", "2001:db8:1::/64", "table", "100"}),
             inRouter({"-6", "route", "add", std::string(kSecondSource) + "/128", "dev", "v1", "table", "100"}),
             inRouter({"-6", "rule", "add", "from", kPicky, "table", "100", "pref", "100"}),
             // A link of 1280 bytes where packets vanish: too big, hop limit, or dropped.
             // Its next hop is a neighbour entry whose hardware address nobody has.
             inRouter({"link", "add", "d0", "type", "veth", "peer", "name", "d1"}),
             inRouter({"link", "set", "d0", "mtu", "1280", "up"}),
             inRouter({"link", "set", "d1", "up"}),
             inRouter({"addr", "add", "2001:db8:6::1/64", "dev", "d0", "nodad"}),
             inRouter({"-6", "neigh", "add", "2001:db8:6::99", "lladdr", "02:00:00:00:00:99", "dev", "d0", "nud",
                       "permanent"}),
             inRouter({"-6", "route", "add", "2001:db8:2::/64", "via", "2001:db8:6::99", "dev", "d0"}),
             inRouter({"-6", "route", "add", "unreachable", "2001:db8:3::/64"}),
             inRouter({"-6", "route", "add", "prohibit", "2001:db8:4::/64"}),
             // A link where no neighbour ever answers.
             inRouter({"link", "add", "v2", "type", "veth", "peer", "name", "v3"}),
             inRouter({"addr", "add", "2001:db8:5::1/64", "dev", "v2", "nodad"}),
             inRouter({"link", "set", "v2", "up"}),
             inRouter({"link", "set", "v3", "up"}),
         })
        if (!failure.empty())
            return failure;
    return {};
}

constexpr const char* kEveryGroup = "0 2147483647";
constexpr const char* kNoGroup = "1 0";

class PingGroupRange {
public:
    explicit PingGroupRange(const std::string& range)
    {
        std::ifstream("/proc/sys/net/ipv4/ping_group_range") >> low_ >> high_;
        writeFile("/proc/sys/net/ipv4/ping_group_range", range);
    }
    ~PingGroupRange() { writeFile("/proc/sys/net/ipv4/ping_group_range", low_ + " " + high_); }

private:
    std::string low_, high_;
};

struct SocketKind {
    const char* name;
    const char* range;
    bool datagram;
};
const SocketKind kKinds[] = {{"raw sockets", kNoGroup, false}, {"ICMPv6 datagram sockets", kEveryGroup, true}};

bool datagramAllowed()
{
    const int fd = socket(AF_INET6, SOCK_DGRAM, IPPROTO_ICMPV6);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

struct Echo {
    const char* address;
    int size = 56;
    int hopLimit = 64;
    int flags = 0;
    int timeout = 3000;
    const char* source = "";
};

struct Answer {
    int result;
    DWORD status;
    DWORD mtu;
    std::string from;
};

Answer pingWith(TICMP6& icmp, const Echo& e)
{
    icmp.setAddress(e.address);
    icmp.setSize(e.size);
    icmp.setTTL(e.hopLimit);
    icmp.setFlags(e.flags);
    icmp.setTimeout(e.timeout);
    icmp.setSource(e.source);
    const int result = icmp.Ping();
    EXPECT_EQ(icmp.LastError(), icmp.Reply().Status);
    return {result, icmp.LastError(), icmp.Reply().Mtu, icmp.ReplyAddress()};
}

Answer ping(const Echo& e)
{
    TICMP6 icmp;
    return pingWith(icmp, e);
}

std::ostream& operator<<(std::ostream& o, const Answer& a)
{
    return o << "result " << a.result << " status " << a.status << " mtu " << a.mtu << " from '" << a.from << "'";
}

std::string routerLinkLocal() { return "fe80::1%" + std::to_string(if_nametoindex("v0")); }

TEST(Lab6, EachAnswerOfTheRouterGivesItsStatusOnBothSocketKinds)
{
    const std::string linkLocal = "fe80::1%v0";
    const struct {
        Echo echo;
        int result;
        DWORD status;
        std::string from;
    } cases[] = {
        {{kRouter}, 1, IP_SUCCESS, kRouter},
        {{linkLocal.c_str()}, 1, IP_SUCCESS, routerLinkLocal()},
        {{"fe80::1"}, 0, IP_DEST_SCOPE_MISMATCH, ""},
        {{"2001:db8:3::7"}, 0, IP_DEST_NO_ROUTE, kRouter},
        {{"2001:db8:4::7"}, 0, IP_DEST_PROHIBITED, kRouter},
        {{"2001:db8:5::9", 56, 64, 0, 10000}, 0, IP_DEST_ADDR_UNREACHABLE, kRouter},
        {{"2001:db8:2::5", 56, 1}, 0, IP_HOP_LIMIT_EXCEEDED, kRouter},
        {{"2001:db8:2::5", 56, 64, 0, 300}, 0, IP_REQ_TIMED_OUT, ""},
        {{"2001:db8:f::1"}, 0, IP_DEST_NO_ROUTE, ""}, // refused by this computer's own routes
        {{"2001:db8:f::2"}, 0, IP_DEST_PROHIBITED, ""},
    };
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        ASSERT_EQ(datagramAllowed(), kind.datagram) << kind.name;
        for (const auto& c : cases) {
            const Answer a = ping(c.echo);
            EXPECT_EQ(a.result, c.result) << c.echo.address << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.status, c.status) << c.echo.address << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.from, c.from) << c.echo.address << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.mtu, 0u) << c.echo.address << " through " << kind.name;
        }
    }
}

// The PC has two addresses on the router's link, and the router answers kPicky's echoes only to
// the second: the echo leaves from the source asked for, the same handle changing between them.
TEST(Lab6, TheEchoLeavesFromTheSourceAskedForOnBothSocketKinds)
{
    const struct {
        const char* source;
        int result;
        DWORD status;
    } cases[] = {
        {kSecondSource, 1, IP_SUCCESS},
        {"2001:db8:1::2", 0, IP_REQ_TIMED_OUT},
        {kSecondSource, 1, IP_SUCCESS},
        {"2001:db8:1::99", 0, IP_BAD_OPTION}, // not an address of this computer
    };
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        TICMP6 handle;
        for (const auto& c : cases) {
            const Answer a = pingWith(handle, {kPicky, 56, 64, 0, 500, c.source});
            EXPECT_EQ(a.result, c.result) << "from " << c.source << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.status, c.status) << "from " << c.source << " through " << kind.name << ": " << a;
        }
        EXPECT_EQ(pingWith(handle, {kRouter}).result, 1) << kind.name << ": the handle with no source after one";
    }
}

// The router's link carries 1280 bytes: a don't-fragment echo larger than that comes back as
// packet-too-big with that MTU, and the next one is refused here, before it leaves.
TEST(Lab6, PacketTooBigReportsTheMtuThenTheNextEchoStaysHere)
{
    int n = 0;
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        const std::string target = "2001:db8:2::1" + std::to_string(n++); // a path MTU not learned yet
        const Answer first = ping({target.c_str(), 1400, 64, IP_FLAG_DF});
        EXPECT_EQ(first.status, IP_PACKET_TOO_BIG) << kind.name << ": " << first;
        EXPECT_EQ(first.mtu, 1280u) << kind.name << ": " << first;
        EXPECT_EQ(first.from, kRouter) << kind.name;
        const Answer next = ping({target.c_str(), 1400, 64, IP_FLAG_DF});
        EXPECT_EQ(next.status, IP_PACKET_TOO_BIG) << kind.name << ": " << next;
        EXPECT_EQ(next.mtu, 1280u) << kind.name << ": " << next;
        EXPECT_EQ(next.from, "") << kind.name << ": refused here, nobody reported it";
        const Answer fits = ping({target.c_str(), 1280 - 48, 64, IP_FLAG_DF, 300});
        EXPECT_EQ(fits.status, IP_REQ_TIMED_OUT) << kind.name << ": " << fits << " (left, then vanished)";
    }
}

// On loopback, answers each echo request to ::1 as told, from a raw socket of its own.
class Attacker {
public:
    Attacker() : fd_(nk_test::OpenIcmp(AF_INET6, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC))
    {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
        setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        thread_ = std::thread([this] { loop(); });
        // Senders of their own, for a heavier flood than the answering thread alone sends.
        for (int i = 0; i < 3; ++i)
            flooders_.emplace_back([this] { flood(); });
    }
    ~Attacker()
    {
        stop_ = true;
        thread_.join();
        for (std::thread& t : flooders_)
            t.join();
        close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Comma-separated steps for the next request; "flood" keeps sending other messages until
    // the next call.
    void answerWith(const std::string& steps)
    {
        const std::lock_guard lock(mutex_);
        steps_ = steps;
        flooding_ = false;
    }
    long flooded() const { return flooded_; }

private:
    void send(const std::vector<std::uint8_t>& m, const char* from = "::1")
    {
        sockaddr_in6 to = V6("::1");
        iovec iov{const_cast<std::uint8_t*>(m.data()), m.size()};
        msghdr msg{};
        msg.msg_name = &to;
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        nkicmp::Control control;
        nkicmp::SetIpv6Source(msg, control, V6(from));
        sendmsg(fd_, &msg, 0);
    }

    void answer(const std::string& steps, std::uint16_t id, std::uint16_t seq, const std::string& data)
    {
        using nk_test::Echo6Reply;
        using nk_test::Icmp6Error;
        std::istringstream in(steps);
        for (std::string step; std::getline(in, step, ',');) {
            if (step == "plain") send(Echo6Reply(id, seq, data));
            else if (step == "truncated") send(Echo6Reply(id, seq, data.substr(0, data.size() - 1)));
            else if (step == "longer") send(Echo6Reply(id, seq, data + "!!"));
            else if (step == "bytes") send(Echo6Reply(id, seq, std::string(data.size(), 'z')));
            else if (step == "stale") send(Echo6Reply(id, std::uint16_t(seq - 1), data));
            else if (step == "otherid") send(Echo6Reply(std::uint16_t(id + 1), seq, data));
            else if (step == "other") send(Echo6Reply(id, seq, data), kFakeRouter);
            else if (step == "errother") send(Icmp6Error(1, 3, 0, "::1", id, std::uint16_t(seq + 1)), kFakeRouter);
            else if (step == "errcut") send(Icmp6Error(1, 3, 0, "::1", id, seq, 40 + 6), kFakeRouter);
            else if (step == "neighbours") sendNeighbourTraffic();
            else if (step == "flood") floodId_ = id, floodSeq_ = seq, floodData_ = data, flooding_ = true;
            else if (step.rfind("error:", 0) == 0) { // error:type/code, or error:type/code/field
                const int type = std::stoi(step.substr(6));
                const std::size_t slash = step.find('/'), field = step.find('/', slash + 1);
                const int code = std::stoi(step.substr(slash + 1));
                const auto value = field == std::string::npos ? 0 : std::uint32_t(std::stoul(step.substr(field + 1)));
                send(Icmp6Error(std::uint8_t(type), std::uint8_t(code), value, "::1", id, seq), kFakeRouter);
            }
        }
    }

    void sendNeighbourTraffic()
    {
        // A router advertisement and a neighbour solicitation: the first bytes of each look like an
        // echo header with our identifier to a careless parser.
        send({ND_ROUTER_ADVERT, 0, 0, 0, 64, 0, 0x07, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, kFakeRouter);
        send({ND_NEIGHBOR_SOLICIT, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x01, 0x0d, 0xb8, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
             kFakeRouter);
    }

    // Stale replies with the pinger's identifier: a datagram socket's queue gets them too.
    void flood()
    {
        while (!stop_) {
            if (!flooding_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            send(nk_test::Echo6Reply(floodId_, std::uint16_t(floodSeq_ - 1), "stale"));
            ++flooded_;
        }
    }

    void loop()
    {
        std::vector<std::uint8_t> p(70000);
        while (!stop_) {
            if (flooding_) {
                send(nk_test::Echo6Reply(floodId_, std::uint16_t(floodSeq_ - 1), floodData_));
                send(nk_test::Echo6Reply(floodId_, floodSeq_, floodData_), kFakeRouter);
                sendNeighbourTraffic();
                ++flooded_;
            } else {
                pollfd w{fd_, POLLIN, 0};
                poll(&w, 1, 20);
            }
            const ssize_t n = recv(fd_, p.data(), p.size(), MSG_DONTWAIT);
            if (n < 8 || p[0] != ICMP6_ECHO_REQUEST)
                continue;
            std::string steps;
            {
                const std::lock_guard lock(mutex_);
                steps = steps_;
            }
            answer(steps, std::uint16_t(p[4] << 8 | p[5]), std::uint16_t(p[6] << 8 | p[7]),
                   std::string(p.begin() + 8, p.begin() + n));
        }
    }

    int fd_;
    std::mutex mutex_;
    std::string steps_;
    std::atomic<bool> stop_{false}, flooding_{false};
    std::atomic<std::uint16_t> floodId_{0}, floodSeq_{0};
    std::string floodData_;
    std::atomic<long> flooded_{0};
    std::thread thread_;
    std::vector<std::thread> flooders_;
};

TEST(Lab6, NoWrongAnswerIsTakenForTheReplyOnBothSocketKinds)
{
    Attacker attacker;
    ASSERT_TRUE(attacker.ok());
    const std::string wrong = "truncated,longer,bytes,stale,otherid,other,errother,errcut,neighbours";
    // Packet-too-big messages go with echoes of 1400 bytes (1448 sent): 1300 could be true,
    // the others are forged.
    const struct {
        std::string steps;
        int result;
        DWORD status;
        DWORD mtu;
        const char* from;
        int size = 56;
    } cases[] = {
        {wrong + ",plain", 1, IP_SUCCESS, 0, "::1"},
        {wrong, 0, IP_REQ_TIMED_OUT, 0, ""},
        {wrong + ",error:1/4", 0, IP_DEST_PORT_UNREACHABLE, 0, kFakeRouter},
        {wrong + ",error:4/0", 0, IP_PARAMETER_PROBLEM, 0, kFakeRouter},
        {wrong + ",error:3/0", 0, IP_HOP_LIMIT_EXCEEDED, 0, kFakeRouter},
        {wrong + ",error:1/0", 0, IP_DEST_NO_ROUTE, 0, kFakeRouter},
        {wrong + ",error:2/0/0", 0, IP_REQ_TIMED_OUT, 0, "", 1400},
        {wrong + ",error:2/0/1279", 0, IP_REQ_TIMED_OUT, 0, "", 1400},
        {wrong + ",error:2/0/1448", 0, IP_REQ_TIMED_OUT, 0, "", 1400},
        {wrong + ",error:2/0/4000000000", 0, IP_REQ_TIMED_OUT, 0, "", 1400},
        {wrong + ",error:2/0/1300", 0, IP_PACKET_TOO_BIG, 1300, kFakeRouter, 1400},
    };
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        for (const auto& c : cases) {
            attacker.answerWith(c.steps);
            const Answer a = ping({"::1", c.size, 64, 0, 500});
            EXPECT_EQ(a.result, c.result) << c.steps << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.status, c.status) << c.steps << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.mtu, c.mtu) << c.steps << " through " << kind.name << ": " << a;
            EXPECT_EQ(a.from, c.from) << c.steps << " through " << kind.name << ": " << a;
        }
    }
}

// A flood that never stops, of stale replies, replies from another host and neighbour traffic:
// none of it is the answer, the echo ends as timed out, and the handle works afterwards. The
// next echo of the same handle starts into the running flood: reading it away before sending
// must not hold that echo past its wait.
TEST(Lab6, AFloodOfNearMissesIsNeverTheAnswerOnBothSocketKinds)
{
    Attacker attacker;
    ASSERT_TRUE(attacker.ok());
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        attacker.answerWith("flood");
        TICMP6 handle;
        const Answer a = pingWith(handle, {"::1", 56, 64, 0, 400});
        const long floodedAtEnd = attacker.flooded();
        EXPECT_EQ(a.status, IP_REQ_TIMED_OUT) << kind.name << ": " << a;
        EXPECT_GT(floodedAtEnd, 0) << kind.name << ": the flood did not run";
        const Answer intoTheFlood = pingWith(handle, {"::1", 56, 64, 0, 400});
        EXPECT_EQ(intoTheFlood.status, IP_REQ_TIMED_OUT) << kind.name << ": " << intoTheFlood;
        EXPECT_GT(attacker.flooded(), floodedAtEnd) << kind.name << ": the flood had stopped";
        attacker.answerWith("plain");
        EXPECT_EQ(ping({"::1"}).result, 1) << kind.name << ": the handle after the flood";
    }
}

// In a child without privileges: each check is one bit of the exit code.
int unprivilegedChecks(bool datagram)
{
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return 0x80;
    int failed = 0;
    if (const int raw = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6); raw >= 0) {
        close(raw);
        failed |= 0x40;
    }
    if (!datagram) {
        try {
            TICMP6 refused;
            failed |= 0x20;
        } catch (const TICMPException& e) {
            failed |= (e.ErrorCode() == ERROR_ACCESS_DENIED && std::string(e.what()) == "Unable to get ping handle") ? 0 : 0x20;
        }
        return failed;
    }
    const Answer up = ping({kRouter});
    failed |= up.result == 1 && up.from == kRouter ? 0 : 0x1;
    const Answer lo = ping({"::1", 56, 64, 0, 300}); // the attacker is not listening: nobody answers
    failed |= lo.status == IP_REQ_TIMED_OUT ? 0 : 0x2;
    const Answer noRoute = ping({"2001:db8:3::7"});
    failed |= noRoute.status == IP_DEST_NO_ROUTE && noRoute.from == kRouter ? 0 : 0x4;
    const Answer hops = ping({"2001:db8:2::5", 56, 1});
    failed |= hops.status == IP_HOP_LIMIT_EXCEEDED ? 0 : 0x8;
    return failed;
}

TEST(Lab6, NobodyPingsThroughDatagramSocketsWhereTheRangeAllowsAndIsRefusedElsewhere)
{
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(unprivilegedChecks(kind.datagram));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << kind.name << ": failed checks (bits): router 1, loopback 2, no route 4, "
                                                           "hop limit 8, not refused 32, still privileged 64, setuid 128";
    }
}

// Runs `argv` as nobody (after setcap, so the file capability applies) and returns its output;
// every wait is bounded, and a child still running then is killed.
std::string runAsNobody(const std::string& program)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* envp[] = {nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char chunk[512];
    for (pollfd p{out[0], POLLIN, 0}; poll(&p, 1, 20000) > 0;) {
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        output.append(chunk, std::size_t(n));
    }
    close(out[0]);
    kill(child, SIGKILL); // ended by now, or stuck past the bound
    waitpid(child, nullptr, 0);
    return output;
}

// A copy of the probe with the file capability, started by nobody: IPv6 echoes work through the
// raw ICMPv6 sockets opened at its start, eight handles at once each getting its own replies,
// while no thread holds CAP_NET_RAW after the start; where the range allows, through datagram
// sockets and with no raw socket opened.
TEST(Lab6, CapabilityCopyPingsIpv6ThroughTheSocketsOpenedAtItsStart)
{
    if (access("/usr/sbin/setcap", X_OK) != 0)
        GTEST_SKIP() << "setcap is not installed (libcap2-bin)";
    char folder[] = "/tmp/nk-capability6-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    const std::string copy = std::string(folder) + "/probe";
    std::filesystem::copy_file(NK_CAPABILITY_PROBE, copy);
    chmod(copy.c_str(), 0755);
    ASSERT_TRUE(run({"/usr/sbin/setcap", "cap_net_raw+ep", copy}).succeeded());
    Attacker loopback; // answers ::1 properly here
    ASSERT_TRUE(loopback.ok());
    loopback.answerWith("plain");
    for (const SocketKind& kind : kKinds) {
        PingGroupRange range(kind.range);
        const std::string output = runAsNobody(copy);
        const auto f = nk_test::ProbeFields(output);
        ASSERT_EQ(f.size(), 13u) << output;
        for (const char* step : {"start", "open", "after", "permitted", "raised"})
            EXPECT_EQ(f.at(step), "0") << step << " in " << output;
        EXPECT_EQ(f.at("kind6"), kind.datagram ? "datagram" : "raw") << output;
        EXPECT_EQ(f.at("replied6"), "1") << output;
        EXPECT_EQ(f.at("own6"), "24") << "of 8 handles x 3 echoes at once: " << output;
    }
    std::filesystem::remove_all(folder);
}

} // namespace

// Before gtest or anything else starts a thread: unshare wants a single thread.
int main(int argc, char** argv)
{
    if (geteuid() != 0) {
        std::puts("skipped: needs root for network namespaces of its own");
        return 77;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        std::printf("skipped: no network namespace: %s\n", std::strerror(errno));
        return 77;
    }
    if (const int probe = socket(AF_INET6, SOCK_DGRAM, 0); probe < 0) {
        std::puts("skipped: IPv6 is not available in this kernel");
        return 77;
    } else {
        close(probe);
    }
    int keepAlive = -1;
    if (!startRouterNamespace(keepAlive)) {
        std::puts("skipped: no second network namespace for the router");
        return 77;
    }
    int rc = 1;
    if (const std::string failure = buildLab(); !failure.empty()) {
        std::printf("lab not built: %s\n", failure.c_str());
    } else {
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    close(keepAlive); // the holder ends, and the router's namespace with it
    waitpid(routerHolder, nullptr, 0);
    return rc;
}
