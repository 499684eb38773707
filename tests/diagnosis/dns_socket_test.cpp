// One DNS query through a real UDP socket on this test's own loopback (a network namespace of its
// own): the reply's code, a refusal by ICMP port unreachable or by a TCP reset, silence, and
// datagrams that are no answer.

#include "platform/core/unique_fd.h"
#include "platform/probes/dns_message.h"
#include "platform/probes/dns_probe.h"
#include "platform/probes/network_probes.h"
#include "tests/diagnosis/namespace_tools.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace platform;
using nk_test::Ip;
using nk_test::Run;
using nk_test::WriteSysctl;

// A server on port 53 of `address` that answers each query with what `reply` makes of it.
class Server {
public:
    Server(const char* address, std::function<std::string(const std::string&)> reply) : reply_(std::move(reply))
    {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = Ip(address);
        bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (bound_)
            thread_ = std::thread([this] { serve(); });
    }
    ~Server()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool bound() const { return bound_; }
    std::string lastQuery()
    {
        std::lock_guard hold(lock_);
        return lastQuery_;
    }

private:
    void serve()
    {
        char buffer[512];
        while (!stop_) {
            pollfd wait{fd_.get(), POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(fd_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            const std::string query(buffer, static_cast<std::size_t>(got));
            {
                std::lock_guard hold(lock_);
                lastQuery_ = query;
            }
            if (const std::string out = reply_(query); !out.empty())
                ::sendto(fd_.get(), out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    UniqueFd fd_;
    std::mutex lock_;
    std::string lastQuery_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::function<std::string(const std::string&)> reply_;
    std::thread thread_;
};

// The query's header with QR set and the given response code.
std::string Response(const std::string& query, int rcode)
{
    std::string out = query.substr(0, 12);
    out[2] = static_cast<char>(out[2] | 0x80);
    out[3] = static_cast<char>((out[3] & 0xF0) | rcode);
    return out;
}

// Whether a datagram to port 53 of `address` brings a port unreachable back within 100 ms.
bool UdpRefused(IPAddr address)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = address;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || ::send(fd.get(), "?", 1, 0) != 1)
        return false;
    pollfd wait{fd.get(), POLLIN, 0};
    char byte;
    return ::poll(&wait, 1, 100) == 1 && ::recv(fd.get(), &byte, 1, 0) < 0 && errno == ECONNREFUSED;
}

// A host in a namespace of a child process, behind a veth pair, where nothing listens, and whose
// ICMP rate limits are at their tightest. The child ends, and the namespace with it, when the
// parent closes its end of the pipe.
class FarHost {
public:
    static constexpr const char* Address = "198.18.30.2";

    FarHost()
    {
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            char go = 0;
            const bool inside = ::unshare(CLONE_NEWNET) == 0 && ::write(up[1], "n", 1) == 1 &&
                                ::read(down[0], &go, 1) == 1 && Run("ip link set lo up") &&
                                Run(std::string("ip addr add ") + Address + "/24 dev nkfarp") &&
                                Run("ip link set nkfarp up") && WriteSysctl("net/ipv4/icmp_ratelimit", "1000000") &&
                                WriteSysctl("net/ipv4/icmp_msgs_per_sec", "0") &&
                                WriteSysctl("net/ipv4/icmp_msgs_burst", "0");
            if (::write(up[1], inside ? "y" : "n", 1) == 1)
                while (::read(down[0], &go, 1) > 0) {
                }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_.reset(up[0]);
        toChild_.reset(down[1]);
        char said = 0;
        ready_ = child_ > 0 && ::read(fromChild_.get(), &said, 1) == 1 && said == 'n' &&
                 Run("ip link add nkfar type veth peer name nkfarp netns " + std::to_string(child_)) &&
                 Run("ip addr add 198.18.30.1/24 dev nkfar") && Run("ip link set nkfar up") &&
                 ::write(toChild_.get(), "g", 1) == 1 && ::read(fromChild_.get(), &said, 1) == 1 && said == 'y';
    }
    ~FarHost()
    {
        toChild_.reset();
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        Run("ip link del nkfar");
    }
    bool ready() const { return ready_; }

private:
    pid_t child_ = -1;
    UniqueFd fromChild_, toChild_;
    bool ready_ = false;
};

class DnsSocket : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace and port 53";
        // A new network namespace starts with its loopback down.
        UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        ASSERT_EQ(::ioctl(fd.get(), SIOCGIFFLAGS, &lo), 0);
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        ASSERT_EQ(::ioctl(fd.get(), SIOCSIFFLAGS, &lo), 0);
    }
};

TEST_F(DnsSocket, AReplyThatResolvesAnswersAndOneThatRefusesToRejects)
{
    const struct {
        int rcode;
        DnsStatus status;
    } cases[] = {
        {0, DnsStatus::Answers}, // NOERROR
        {3, DnsStatus::Answers}, // NXDOMAIN: the server works, the name does not exist
        {1, DnsStatus::Rejects}, // FORMERR
        {2, DnsStatus::Rejects}, // SERVFAIL
        {4, DnsStatus::Rejects}, // NOTIMP
        {5, DnsStatus::Rejects}, // REFUSED
        {9, DnsStatus::Rejects}, // NOTAUTH, any other error
    };
    for (const auto& c : cases) {
        Server server("127.0.0.1", [&](const std::string& q) { return Response(q, c.rcode); });
        ASSERT_TRUE(server.bound());
        const DnsAnswer answer = QueryDnsServer(Ip("127.0.0.1"), "srv.lab", 2000);
        EXPECT_EQ(answer.status, c.status) << c.rcode;
        EXPECT_EQ(answer.rcode, c.rcode);
        EXPECT_GE(answer.rttMs, 0) << c.rcode;
        EXPECT_NE(server.lastQuery().find("\3srv\3lab"), std::string::npos);
    }
}

TEST_F(DnsSocket, NothingListeningIsRefused)
{
    const DnsAnswer answer = QueryDnsServer(Ip("127.0.0.2"), "", 2000);
    EXPECT_EQ(answer.status, DnsStatus::Refused);
    EXPECT_EQ(answer.rcode, -1);
    EXPECT_EQ(answer.rttMs, -1);
}

// The kernel sends port unreachable at a limited rate (but to loopback always). Across a veth
// pair, with none left, only the TCP reset on port 53 tells that nothing listens.
TEST_F(DnsSocket, NothingListeningIsRefusedWhenTheKernelSendsNoPortUnreachable)
{
    FarHost far;
    ASSERT_TRUE(far.ready()) << "could not set up a second namespace behind a veth pair";
    bool quiet = false;
    for (int attempt = 0; attempt < 100 && !quiet; ++attempt)
        quiet = !UdpRefused(Ip(FarHost::Address));
    ASSERT_TRUE(quiet) << "the kernel kept sending port unreachable";
    EXPECT_EQ(QueryDnsServer(Ip(FarHost::Address), "srv.lab", 1000).status, DnsStatus::Refused);
}

// A reply wins over a reset: a server may answer on UDP and not listen on TCP.
TEST_F(DnsSocket, AReplyWinsOverATcpReset)
{
    Server server("127.0.0.6", [](const std::string& q) { return Response(q, 2); });
    ASSERT_TRUE(server.bound());
    const DnsAnswer answer = QueryDnsServer(Ip("127.0.0.6"), "srv.lab", 2000);
    EXPECT_EQ(answer.status, DnsStatus::Rejects);
    EXPECT_EQ(answer.rcode, 2);
}

TEST_F(DnsSocket, AServerThatSaysNothingIsSilentAfterTheTimeOut)
{
    Server server("127.0.0.3", [](const std::string&) { return std::string(); });
    ASSERT_TRUE(server.bound());
    // Listening on TCP too, so that the handshake connects: silence all the same.
    UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = Ip("127.0.0.3");
    ASSERT_EQ(::bind(tcp.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(tcp.get(), 4), 0);
    const DnsAnswer answer = QueryDnsServer(Ip("127.0.0.3"), "srv.lab", 300);
    EXPECT_EQ(answer.status, DnsStatus::Silent);
    EXPECT_EQ(answer.rttMs, -1);
}

TEST_F(DnsSocket, DatagramsThatAreNoReplyToOurQueryDoNotAnswer)
{
    for (const auto& wrong : std::vector<std::function<std::string(const std::string&)>>{
             [](const std::string& q) { return q; },                                 // our query echoed
             [](const std::string& q) { return Response(q, 0).substr(0, 11); },       // too short
             [](const std::string& q) { std::string r = Response(q, 0); r[1] ^= 1; return r; }}) { // another id
        Server server("127.0.0.4", wrong);
        ASSERT_TRUE(server.bound());
        EXPECT_EQ(QueryDnsServer(Ip("127.0.0.4"), "srv.lab", 300).status, DnsStatus::Silent);
    }
}

TEST_F(DnsSocket, NoRouteIsSilence)
{
    EXPECT_EQ(QueryDnsServer(Ip("198.18.77.77"), "srv.lab", 300).status, DnsStatus::Silent);
}

TEST_F(DnsSocket, TheSystemsProbeAsksOnlyServersTheSystemNames)
{
    // Not in this machine's resolver configuration: no query, at once, whatever the caller says.
    EXPECT_EQ(NetworkProbes::real().dnsQuery(Ip("198.18.77.77"), "srv.lab", 300).status, DnsStatus::Unknown);
}

} // namespace
