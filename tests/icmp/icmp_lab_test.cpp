// Echoes and look-ups inside the network lab: a real gateway, an address whose packets are
// dropped, one that is answered "unreachable", names served by the lab's DNS, and the
// unprivileged ICMP datagram socket path.

#include "icmp/Ping.h"
#include "platform/core/last_error.h"
#include "platform/sockets/winsock.h"
#include "tests/icmp/pump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

std::string labValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

#define REQUIRE_LAB()                                                                          \
    if (labValue("NK_LAB_ID").empty())                                                         \
    GTEST_SKIP() << "not inside the network lab (run through scripts/lab.sh run)"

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

bool isUnreachable(DWORD status) { return status == IP_DEST_HOST_UNREACHABLE || status == IP_DEST_NET_UNREACHABLE; }

TEST(Lab, GatewayAnswers)
{
    REQUIRE_LAB();
    const Outcome o = pingOnce(labValue("NK_LAB_GATEWAY"), 4000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:1"}));
    EXPECT_EQ(inet_ntoa(o.reply.Address), labValue("NK_LAB_GATEWAY"));
    EXPECT_EQ(o.reply.DataSize, 56);
}

TEST(Lab, DroppedAddressTimesOut)
{
    REQUIRE_LAB();
    const Outcome o = pingOnce(labValue("NK_LAB_DROPPED"), 300);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:0"}));
    EXPECT_EQ(o.reply.Status, IP_REQ_TIMED_OUT);
    EXPECT_EQ(o.lastError, IP_REQ_TIMED_OUT);
}

TEST(Lab, UnreachableEndsTheWaitWithTheReporter)
{
    REQUIRE_LAB();
    const Outcome o = pingOnce(labValue("NK_LAB_UNREACHABLE"), 60000);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.log, (std::vector<std::string>{"request", "reply:0"}));
    EXPECT_TRUE(isUnreachable(o.reply.Status)) << o.reply.Status;
    EXPECT_EQ(o.lastError, o.reply.Status);
    EXPECT_EQ(inet_ntoa(o.reply.Address), labValue("NK_LAB_GATEWAY"));
    EXPECT_LT(o.reply.RoundTripTime, 60000u); // the error ended the wait, not the time-out
}

TEST(Lab, NamesResolveThroughTheLabDns)
{
    REQUIRE_LAB();
    const Outcome o = pingOnce("gw.lab", 4000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(inet_ntoa(o.reply.Address), labValue("NK_LAB_GATEWAY"));
}

TEST(Lab, UnresolvableNameReportsBothTexts)
{
    REQUIRE_LAB();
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
    REQUIRE_LAB();
    struct Case { const char* name; int error; const char* result; };
    for (const Case& c : {Case{"srv.lab", 0, "198.18.1.2"}, Case{"nosuchhost.lab", int(WSAHOST_NOT_FOUND), ""}}) {
        TPing ping;
        std::vector<int> errors;
        ping.OnDnsLookupDone = [&](TPing*, WORD e) { errors.push_back(e); };
        ping.DnsLookup(c.name);
        nktest::PumpUntil([&] { return !errors.empty(); });
        EXPECT_EQ(errors, std::vector<int>{c.error}) << c.name;
        EXPECT_EQ(ping.DnsResult(), c.result);
    }
}

// Switches ICMP datagram sockets on for every group in this namespace for one scope.
class PingGroupRange {
public:
    PingGroupRange()
    {
        std::ifstream("/proc/sys/net/ipv4/ping_group_range") >> low_ >> high_;
        write("0 2147483647");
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
    const Outcome gw = pingOnce(labValue("NK_LAB_GATEWAY"), 4000);
    failed |= (gw.result == 1 && inet_ntoa(gw.reply.Address) == labValue("NK_LAB_GATEWAY")) ? 0 : 0x1;
    const Outcome lo = pingOnce("127.0.0.1", 4000);
    failed |= (lo.result == 1 && lo.reply.DataSize == 56) ? 0 : 0x2;
    const Outcome un = pingOnce(labValue("NK_LAB_UNREACHABLE"), 60000);
    failed |= (un.result == 0 && isUnreachable(un.reply.Status) &&
               inet_ntoa(un.reply.Address) == labValue("NK_LAB_GATEWAY")) ? 0 : 0x4;
    const Outcome drop = pingOnce(labValue("NK_LAB_DROPPED"), 300);
    failed |= (drop.result == 0 && drop.reply.Status == IP_REQ_TIMED_OUT) ? 0 : 0x8;
    return failed;
}

TEST(Lab, OrdinaryUserPingsThroughIcmpDatagramSockets)
{
    REQUIRE_LAB();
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

} // namespace
