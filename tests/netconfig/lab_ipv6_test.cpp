// The IPv6 facts read from the real system of the IPv6 lab's PC (NK_LAB_IPV6=1): the address the
// gateway's advertisements gave, the router learnt from them and its neighbour entry, the
// resolver's order, and what each of the lab's IPv6 moves changes.
#include "netconfig/conIPConfig.h"
#include "netconfig/ipv6_config.h"
#include "platform/iphelper/ipv6_facts.h"
#include "tests/support/lab_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;
using nk_test::Eventually;
using nk_test::LabVar;

namespace {

// Checks the IPv6 facts against a live lab network, whose script changes the network while the
// tests run. LabMove makes a change, Connects and Ping show what traffic still passes, and a fresh
// Refresh or ReadNeighbourFacts shows what the program reports. The tests share the lab's state,
// so each change has to be undone before the next test. The macro stands directly in a test body,
// because GTEST_SKIP leaves only the function it is written in.
#define NK_REQUIRE_IPV6_LAB()                                                                          \
    do {                                                                                               \
        NK_REQUIRE_LAB();                                                                              \
        if (LabVar("NK_LAB_IPV6") != "1")                                                              \
            GTEST_SKIP() << "skipped: needs the IPv6 lab (NK_LAB_IPV6=1 scripts/lab.sh run)";          \
    } while (0)

// A move of the lab's own script (lab.sh ctl); not through the program's runner, which rightly
// refuses a script in a clone that others may write.
bool LabMove(const char* move)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(nk_test::LabText("NK_SOURCE_DIR") + "/scripts/lab.sh", {"ctl", nk_test::LabText("NK_LAB_ID"), move});
    if (!script.waitForFinished(60000)) {
        // After a minute the script is killed and waited for, so that no child process is left
        // when the QProcess goes out of scope.
        script.kill();
        script.waitForFinished();
        return false;
    }
    // Both checks are needed: the exit code means nothing when the script ended by a signal.
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// Whether a TCP handshake with the lab host completes within two seconds.
bool Connects(const std::string& address, int family, std::uint16_t port)
{
    // Large enough and suitably aligned for either family; length then tells connect which of the
    // two address structures was filled in.
    sockaddr_storage to{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&to);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
        length = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&to);
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &four->sin_addr);
        length = sizeof *four;
    }
    // Non-blocking, so that connect returns at once and the time limit is set by poll and not by
    // the kernel's much longer retries.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) == 0;
    // EINPROGRESS means the handshake has begun. Any other error, such as no route to the host, is
    // a final answer and leaves done false.
    if (!done && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // A socket also becomes writable when the connection was refused, so poll returning 1 is
        // not enough; SO_ERROR tells the two apart. A timeout makes poll return 0, which counts as
        // not connected.
        done = ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return done;
}

// One ping of `size` bytes, never fragmented, through the system's ping.
platform::CommandResult Ping(const char* familyFlag, const std::string& address, int size)
{
    // With "-M do" a packet that is too big is dropped or reported, not split. The size is the
    // ICMP payload: 1400 bytes become 1428 on the wire layer of IPv4 (8 for ICMP, 20 for IP) and
    // 1448 with the 40-byte IPv6 header. Ping waits two seconds for the reply, well inside the
    // runner's ten.
    return platform::ProcessRunner::real().run({platform::FindSystemProgram("ping"), familyFlag, "-M", "do", "-n", "-c",
                                                "1", "-W", "2", "-s", std::to_string(size), address},
                                               std::chrono::seconds(10), true);
}

// The reference points into config, which must outlive it and not be refreshed meanwhile. A
// missing adapter throws, since ASSERT macros cannot be used in a function that returns a value;
// the test framework reports the exception as a failure of that test.
const TconIPv6Adapter& Lan0(const TconIPv6Config& config)
{
    const TconIPv6Adapter* lan0 = config.Adapter(LabVar("NK_LAB_DHCP_IF"));
    if (!lan0)
        throw std::runtime_error("no adapter " + LabVar("NK_LAB_DHCP_IF"));
    return *lan0;
}

// Compares text, so the address must be written in the same form as the snapshot writes it.
const TconIPv6Address* Find(const TconIPv6Adapter& adapter, const std::string& address)
{
    for (const TconIPv6Address& a : adapter.Addresses)
        if (a.Address == address)
            return &a;
    return nullptr;
}

TEST(Ipv6Lab, AddressFromTheAdvertisedPrefixIsUsableAndDynamic)
{
    NK_REQUIRE_IPV6_LAB();
    TconIPv6Config config;
    config.Refresh();
    const TconIPv6Adapter& lan0 = Lan0(config);
    const TconIPv6Address* global = Find(lan0, LabVar("NK_LAB_PC_ADDR_V6"));
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->Scope, Ipv6Scope::Global);
    EXPECT_EQ(global->PrefixLength, 64);
    EXPECT_FALSE(global->Tentative);
    EXPECT_FALSE(global->DadFailed);
    EXPECT_FALSE(global->Permanent) << "learnt, not set by hand";
    EXPECT_GT(global->ValidLifetime, 0u);
    // The lifetime counts down between advertisements, so the test accepts a range from 1 to 3600
    // seconds and not one exact value.
    EXPECT_LE(global->ValidLifetime, 3600u) << "the advertised lifetime of an hour";
    EXPECT_LE(global->PreferredLifetime, global->ValidLifetime);
    // The same element must come back, which also shows that no other usable global address stands
    // before it.
    EXPECT_EQ(lan0.FirstUsable(Ipv6Scope::Global), global);
    const TconIPv6Address* linkLocal = lan0.FirstUsable(Ipv6Scope::LinkLocal);
    ASSERT_NE(linkLocal, nullptr);
    EXPECT_TRUE(linkLocal->Permanent);

    const TconIPv6Adapter* lan1 = config.Adapter(LabVar("NK_LAB_STATIC_IF"));
    ASSERT_NE(lan1, nullptr);
    EXPECT_EQ(lan1->FirstUsable(Ipv6Scope::Global), nullptr) << "nobody advertises on the static segment";
    EXPECT_TRUE(lan1->Routers.empty());
    EXPECT_FALSE(config.Forwarding());
}

TEST(Ipv6Lab, RouterIsTheGatewayLearntFromItsAdvertisementsWithItsNeighbourEntry)
{
    NK_REQUIRE_IPV6_LAB();
    // Traffic through the router makes the kernel resolve it.
    ASSERT_TRUE(Connects(LabVar("NK_LAB_WWW_V6"), AF_INET6, 80));
    // A link-local gateway is named together with its interface, the same form the snapshot gives
    // in learnt.Address below.
    const std::string router = LabVar("NK_LAB_GATEWAY_V6") + "%" + LabVar("NK_LAB_DHCP_IF");
    NeighbourFacts neighbour;
    // Resolution may take a moment, so the read is repeated. The lambda writes into neighbour, and
    // the checks after it see the last attempt.
    EXPECT_TRUE(Eventually([&] { return ReadNeighbourFacts(router, neighbour) == NO_ERROR && neighbour.resolved; }));
    EXPECT_TRUE(neighbour.isRouter);
    EXPECT_GE(neighbour.confirmedAgoMs, 0);

    TconIPv6Config config;
    config.Refresh();
    const TconIPv6Adapter& lan0 = Lan0(config);
    ASSERT_EQ(lan0.Routers.size(), 1u);
    const TconIPv6Router& learnt = lan0.Routers[0];
    EXPECT_EQ(learnt.Address, router);
    EXPECT_EQ(learnt.InterfaceIndex, lan0.Index);
    EXPECT_TRUE(learnt.FromAdvertisement);
    EXPECT_GT(learnt.ExpiresInMs, 0);
    // 600 seconds are 600000 milliseconds; the remaining time can only be at or below that.
    EXPECT_LE(learnt.ExpiresInMs, 600 * 1000) << "the advertised router lifetime";
    EXPECT_TRUE(learnt.Neighbour.found);
    EXPECT_TRUE(learnt.Neighbour.isRouter);

    // The same rule answers for an IPv4 neighbour.
    ASSERT_TRUE(Connects(LabVar("NK_LAB_WWW"), AF_INET, 80));
    NeighbourFacts gateway;
    EXPECT_TRUE(Eventually([&] {
        return ReadNeighbourFacts(LabVar("NK_LAB_GATEWAY"), gateway) == NO_ERROR && gateway.resolved;
    }));
    // Linux interface names have at most 15 characters, so a scope of 20 cannot name one. The next
    // check passes a host name: only numeric addresses are accepted, and nothing is looked up.
    EXPECT_EQ(ReadNeighbourFacts("fe80::1%" + std::string(20, 'x'), gateway), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadNeighbourFacts("gw.lab", gateway), ERROR_INVALID_PARAMETER);
}

TEST(Ipv6Lab, ResolverOrderKeepsTheIPv4ServersOfTheGridWhereverTheIPv6OneStands)
{
    NK_REQUIRE_IPV6_LAB();
    const TconStrings grid{LabVar("NK_LAB_DNS1"), LabVar("NK_LAB_DNS2")};
    const std::string six = LabVar("NK_LAB_DNS_V6");
    struct Case {
        const char* move;
        std::vector<TconDNSServer> listed;
    };
    // The same three servers in two orders. The IPv4 list must come out equal in both, while
    // ListedDNSServers has to follow the move.
    const Case cases[] = {
        {"dns4-first", {{grid[0], false}, {grid[1], false}, {six, true}}},
        {"dns6-first", {{six, true}, {grid[0], false}, {grid[1], false}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LabMove(c.move)) << c.move;
        // New objects in each round, so nothing can be carried over from the order before.
        TconIPConfig ipv4;
        ipv4.Refresh();
        EXPECT_EQ(ipv4.DNSServers(), grid) << c.move;
        TconIPv6Config ipv6;
        ipv6.Refresh();
        EXPECT_EQ(ipv6.DNSServers(), TconStrings{six}) << c.move;
        EXPECT_EQ(ipv6.ListedDNSServers(), c.listed) << c.move;
    }
    // The loop ends with the IPv6 server in front; this puts the IPv4 servers first again for the
    // tests that follow.
    EXPECT_TRUE(LabMove("dns4-first"));
}

class Ipv6Move : public testing::Test {
protected:
    // Undoes all three kinds of move, whichever the test made, and also runs when an ASSERT left
    // the body early. Each move must therefore succeed even if its state is already in force.
    void TearDown() override
    {
        EXPECT_TRUE(LabMove("dual-stack"));
        EXPECT_TRUE(LabMove("v6-forwarded"));
        EXPECT_TRUE(LabMove("normal-mtu"));
    }
};

TEST_F(Ipv6Move, IPv6OnlyLeavesTheIPv4SnapshotEmptyAndIPv6Working)
{
    NK_REQUIRE_IPV6_LAB();
    ASSERT_TRUE(LabMove("ipv6-only"));
    EXPECT_EQ(nk_test::DhclientsNaming(""), 0u) << "no client left to bring an address back" << nk_test::DhclientsSeen();
    TconIPConfig ipv4;
    ipv4.Refresh();
    for (int i = 0; i < ipv4.AdapterCount(); ++i) {
        EXPECT_EQ(ipv4.Adapters(i)->IPAddresses(), TconStrings{""}) << ipv4.Adapters(i)->AdapterName();
        EXPECT_EQ(ipv4.Adapters(i)->Gateways(), TconStrings{""}) << ipv4.Adapters(i)->AdapterName();
    }
    TconIPv6Config ipv6;
    ipv6.Refresh();
    const TconIPv6Adapter& lan0 = Lan0(ipv6);
    EXPECT_NE(Find(lan0, LabVar("NK_LAB_PC_ADDR_V6")), nullptr);
    ASSERT_EQ(lan0.Routers.size(), 1u);
    EXPECT_TRUE(lan0.Routers[0].FromAdvertisement);
    EXPECT_TRUE(Connects(LabVar("NK_LAB_WWW_V6"), AF_INET6, 80));
    // Without this the test would not show that IPv4 is really gone, only that the snapshot says
    // so.
    EXPECT_FALSE(Connects(LabVar("NK_LAB_WWW"), AF_INET, 80));

    ASSERT_TRUE(LabMove("dual-stack"));
    // The object that held the IPv4-only-gone state is refreshed again, so old values must be
    // replaced, and first is fetched after that.
    ipv4.Refresh();
    const TconAdapterInfo* first = ipv4.Adapters(0);
    EXPECT_EQ(first->IPAddresses(), TconStrings{LabVar("NK_LAB_PC_ADDR")}) << "the same lease again";
    EXPECT_EQ(first->Gateways(), TconStrings{LabVar("NK_LAB_GATEWAY")});
}

TEST_F(Ipv6Move, UnforwardedKeepsTheAdvertisedRouterButCarriesNothing)
{
    NK_REQUIRE_IPV6_LAB();
    ASSERT_TRUE(LabMove("v6-unforwarded"));
    // The router is still advertised and still answers as a neighbour, so only real traffic shows
    // the fault. IPv4 working beside it rules out a dead link or web server.
    EXPECT_FALSE(Connects(LabVar("NK_LAB_WWW_V6"), AF_INET6, 80));
    EXPECT_TRUE(Connects(LabVar("NK_LAB_WWW"), AF_INET, 80)) << "IPv4 goes on";
    TconIPv6Config config;
    config.Refresh();
    const TconIPv6Adapter& lan0 = Lan0(config);
    ASSERT_EQ(lan0.Routers.size(), 1u);
    EXPECT_TRUE(lan0.Routers[0].FromAdvertisement);
    NeighbourFacts router;
    // The address from the snapshot already carries its scope and can be passed on as it is.
    ASSERT_EQ(ReadNeighbourFacts(lan0.Routers[0].Address, router), NO_ERROR);
    EXPECT_TRUE(router.isRouter) << "it still says it routes";
    ASSERT_TRUE(LabMove("v6-forwarded"));
    EXPECT_TRUE(Connects(LabVar("NK_LAB_WWW_V6"), AF_INET6, 80));
}

TEST_F(Ipv6Move, SmallMtuHopSwallowsBigPacketsOfBothFamiliesSilently)
{
    NK_REQUIRE_IPV6_LAB();
    ASSERT_TRUE(LabMove("small-mtu"));
    const struct {
        const char* flag;
        std::string address;
    } targets[] = {{"-6", LabVar("NK_LAB_WWW_V6")}, {"-4", LabVar("NK_LAB_WWW")}};
    for (const auto& t : targets) {
        // The small ping must pass, or the failure of the big one would prove nothing. Packets of
        // 1028 and 1048 bytes get through, those of 1428 and 1448 do not.
        EXPECT_TRUE(Ping(t.flag, t.address, 1000).succeeded()) << t.address;
        const platform::CommandResult big = Ping(t.flag, t.address, 1400);
        EXPECT_FALSE(big.succeeded()) << big.output;
        EXPECT_EQ(big.output.find("mtu"), std::string::npos) << "no packet-too-big or fragmentation-needed came back:\n"
                                                             << big.output;
    }
    // The same big pings succeed once the hop is back to normal, so it was the hop that stopped
    // them and not the sender or the target.
    ASSERT_TRUE(LabMove("normal-mtu"));
    for (const auto& t : targets)
        EXPECT_TRUE(Ping(t.flag, t.address, 1400).succeeded()) << t.address;
}

} // namespace
