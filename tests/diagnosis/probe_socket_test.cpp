// The kernel's route, TCP knocks and whether pings are allowed, through real sockets and netlink in
// this test's own network namespace (root): veth pairs with addresses, routes of its own.

#include "platform/core/unique_fd.h"
#include "platform/probes/network_probes.h"
#include "tests/diagnosis/namespace_tools.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform;
using nk_test::Ip;
using nk_test::Run;
using nk_test::WriteSysctl;

bool IpCommand(const std::string& arguments) { return Run("ip " + arguments); }

// The tests share one namespace and the links and routes made once for the suite, so a test that
// changes a route has to put it back before the next one runs.
class OwnNamespace : public testing::Test {
protected:
    // The order matters: an address needs its link, and a default route is only accepted once its
    // gateway is reachable through an interface that is up. The chain stops at the first command
    // that fails and leaves ready_ false, which SetUp turns into a failure of the test.
    static void SetUpTestSuite()
    {
        // With --gtest_repeat this runs again in the same process, where adding nk1 a second time
        // would fail because the name is taken.
        if (geteuid() != 0 || ready_) // set up once per namespace, repeats included
            return;
        // One veth pair per network; the far ends hold no address, so nothing there answers.
        ready_ = IpCommand("link set lo up") && IpCommand("link add nk1 type veth peer name nk1p") &&
                 IpCommand("link add nk2 type veth peer name nk2p") && IpCommand("addr add 198.18.10.1/24 dev nk1") &&
                 IpCommand("addr add 198.18.11.1/24 dev nk2") && IpCommand("link set nk1 up") && IpCommand("link set nk1p up") &&
                 IpCommand("link set nk2 up") && IpCommand("link set nk2p up") &&
                 IpCommand("route add default via 198.18.10.254 metric 200") &&
                 IpCommand("route add default via 198.18.11.254 metric 100") &&
                 IpCommand("route add blackhole 198.51.100.0/24");
    }
    void SetUp() override
    {
        // This check comes before ready_: without root the suite was not set up, and that has to
        // show as a skip and not as a failure.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
        ASSERT_TRUE(ready_) << "could not set up the namespace's links and routes";
    }
    static inline bool ready_ = false;
};

TEST_F(OwnNamespace, TheRouteIsTheKernelsOwnChoice)
{
    const struct {
        const char* destination;
        bool found;
        const char* interfaceName;
        const char* source;
        const char* gateway;
    } cases[] = {
        {"203.0.113.9", true, "nk2", "198.18.11.1", "198.18.11.254"}, // the lower metric wins
        {"198.18.10.77", true, "nk1", "198.18.10.1", "0.0.0.0"},      // directly connected
        {"127.0.0.1", true, "lo", "127.0.0.1", "0.0.0.0"},
        {"198.51.100.1", false, "", "0.0.0.0", "0.0.0.0"}, // a blackhole is no route
    };
    for (const auto& c : cases) {
        const Route route = NetworkProbes::real().route(Ip(c.destination));
        EXPECT_EQ(route.found, c.found) << c.destination;
        EXPECT_EQ(route.interfaceName, c.interfaceName) << c.destination;
        EXPECT_EQ(route.source, Ip(c.source)) << c.destination;
        EXPECT_EQ(route.gateway, Ip(c.gateway)) << c.destination;
    }
}

TEST_F(OwnNamespace, WithoutTheBetterDefaultRouteTheOtherServes)
{
    // An assertion, because with the route still in place the rest would test the wrong state.
    ASSERT_TRUE(IpCommand("route del default via 198.18.11.254 metric 100"));
    const Route route = NetworkProbes::real().route(Ip("203.0.113.9"));
    // The route is put back straight after the query and before the result is checked, so the
    // later tests find both defaults again.
    EXPECT_TRUE(IpCommand("route add default via 198.18.11.254 metric 100"));
    EXPECT_TRUE(route.found);
    EXPECT_EQ(route.interfaceName, "nk1");
    EXPECT_EQ(route.gateway, Ip("198.18.10.254"));
}

// A listening port on loopback, returning what the knocks need.
std::uint16_t ListeningPort(UniqueFd& fd)
{
    // The caller's UniqueFd owns the socket, so the port listens for as long as the caller keeps
    // it. If no socket could be opened, the bind below fails and 0 is returned.
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, which lets the kernel pick a free one; getsockname then reads back
    // which it was. Zero can therefore stand for failure.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = Ip("127.0.0.1");
    socklen_t length = sizeof at;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd.get(), 4) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return 0;
    return ntohs(at.sin_port);
}

TEST_F(OwnNamespace, AKnockIsAnsweredByAHandshakeOrAResetAndOtherwiseSilent)
{
    UniqueFd listener;
    const std::uint16_t open = ListeningPort(listener);
    ASSERT_NE(open, 0);
    UniqueFd probe;
    // The first listener is still bound here, so the kernel cannot hand out the same port twice
    // and the two numbers differ.
    const std::uint16_t closed = ListeningPort(probe);
    probe.reset(); // nothing listens there any more: a reset
    ASSERT_NE(closed, 0);
    // A refused connection counts as an answer just as an accepted one does, since both prove that
    // a host is there. Silence is reported with port 0, also when there are no ports to try.
    const struct {
        const char* address;
        std::vector<std::uint16_t> ports;
        KnockStatus status;
        std::uint16_t port;
    } cases[] = {
        {"127.0.0.1", {open}, KnockStatus::Answers, open},
        {"127.0.0.1", {closed}, KnockStatus::Answers, closed},
        {"198.18.10.2", {80, 443}, KnockStatus::Silent, 0},  // no neighbour answers on the link
        {"198.51.100.1", {80, 443}, KnockStatus::Silent, 0}, // dropped by a blackhole route
        {"127.0.0.1", {}, KnockStatus::Silent, 0},
    };
    for (const auto& c : cases) {
        const Knock knock = NetworkProbes::real().knock(Ip(c.address), c.ports, 400);
        EXPECT_EQ(knock.status, c.status) << c.address;
        EXPECT_EQ(knock.port, c.port) << c.address;
        // A reply on loopback can take less than a millisecond, so 0 is a valid time and only a
        // negative one means that nothing answered.
        EXPECT_EQ(knock.rttMs >= 0, c.status == KnockStatus::Answers) << c.address;
    }
}

// In a child, so that the capability dropped there stays there.
bool PingsAllowedWith(bool keepRawCapability, const char* pingGroups)
{
    // The child reports by exit code: 0 for allowed, 1 for not allowed, 2 for a failed set-up. It
    // leaves through _exit, so it neither runs the parent's exit handlers nor flushes its copied
    // output buffers.
    const pid_t child = ::fork();
    if (child == 0) {
        // The setting belongs to the network namespace, which the child shares with its parent, so
        // unlike the dropped capability it outlasts the child.
        bool ready = WriteSysctl("net/ipv4/ping_group_range", pingGroups);
        if (!keepRawCapability) {
            // Version 3 splits the 64 capability bits over two structures, and CAP_NET_RAW, number
            // 13, lies in the first. Pid 0 means the calling thread.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            // The current sets are read first, so that only this one bit changes.
            ready = ready && ::syscall(SYS_capget, &header, data) == 0;
            data[0].effective &= ~(1u << CAP_NET_RAW);
            // It has to leave the permitted set as well, or the process could raise it again.
            data[0].permitted &= ~(1u << CAP_NET_RAW);
            data[0].inheritable &= ~(1u << CAP_NET_RAW);
            ready = ready && ::syscall(SYS_capset, &header, data) == 0;
        }
        ::_exit(!ready ? 2 : NetworkProbes::real().pingsAllowed() ? 0 : 1);
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    // A failed fork, a crash or exit code 2 fails the test here, so the false returned below is
    // not mistaken for a denied ping.
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the child could not set up";
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(OwnNamespace, PingsAreAllowedWhereTheEnginesSocketOpens)
{
    // A range whose low end is above its high end, as in "1 0", holds no group, so the first case
    // can only pass through the capability and the last has neither way left.
    const struct {
        bool rawCapability;
        const char* pingGroups;
        bool allowed;
    } cases[] = {
        {true, "1 0", true},           // raw sockets by the capability
        {false, "0 2147483647", true}, // datagram ICMP sockets for every group
        {false, "1 0", false},         // neither
    };
    for (const auto& c : cases)
        EXPECT_EQ(PingsAllowedWith(c.rawCapability, c.pingGroups), c.allowed) << c.rawCapability << " " << c.pingGroups;
    // The children's writes stay in the shared namespace, so the kernel's default empty range is
    // set again whatever case ran last.
    WriteSysctl("net/ipv4/ping_group_range", "1 0");
}

} // namespace
