// One DNS query through a real UDP socket on this test's own loopback (a network namespace of its
// own): an answer, a refusal by ICMP port unreachable, silence, and datagrams that are no answer.

#include "platform/core/unique_fd.h"
#include "platform/probes/dns_message.h"
#include "platform/probes/dns_probe.h"
#include "platform/probes/network_probes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace platform;

IPAddr Ip(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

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

TEST_F(DnsSocket, AnyResponseAnswersNxdomainAndRefusedIncluded)
{
    for (const int rcode : {0, 3, 5}) {
        Server server("127.0.0.1", [&](const std::string& q) { return Response(q, rcode); });
        ASSERT_TRUE(server.bound());
        EXPECT_EQ(QueryDnsServer(Ip("127.0.0.1"), "srv.lab", 2000), DnsStatus::Answers) << rcode;
        EXPECT_NE(server.lastQuery().find("\3srv\3lab"), std::string::npos);
    }
}

TEST_F(DnsSocket, NothingListeningIsRefused)
{
    EXPECT_EQ(QueryDnsServer(Ip("127.0.0.2"), "", 2000), DnsStatus::Refused);
}

TEST_F(DnsSocket, AServerThatSaysNothingIsSilentAfterTheTimeOut)
{
    Server server("127.0.0.3", [](const std::string&) { return std::string(); });
    ASSERT_TRUE(server.bound());
    EXPECT_EQ(QueryDnsServer(Ip("127.0.0.3"), "srv.lab", 300), DnsStatus::Silent);
}

TEST_F(DnsSocket, DatagramsThatAreNoReplyToOurQueryDoNotAnswer)
{
    for (const auto& wrong : std::vector<std::function<std::string(const std::string&)>>{
             [](const std::string& q) { return q; },                                 // our query echoed
             [](const std::string& q) { return Response(q, 0).substr(0, 11); },       // too short
             [](const std::string& q) { std::string r = Response(q, 0); r[1] ^= 1; return r; }}) { // another id
        Server server("127.0.0.4", wrong);
        ASSERT_TRUE(server.bound());
        EXPECT_EQ(QueryDnsServer(Ip("127.0.0.4"), "srv.lab", 300), DnsStatus::Silent);
    }
}

TEST_F(DnsSocket, NoRouteIsSilence)
{
    EXPECT_EQ(QueryDnsServer(Ip("198.18.77.77"), "srv.lab", 300), DnsStatus::Silent);
}

TEST_F(DnsSocket, TheSystemsProbeAsksOnlyServersTheSystemNames)
{
    // Not in this machine's resolver configuration: no query, at once, whatever the caller says.
    EXPECT_EQ(NetworkProbes::real().dnsQuery(Ip("198.18.77.77"), "srv.lab", 300).status, DnsStatus::Unknown);
}

} // namespace
