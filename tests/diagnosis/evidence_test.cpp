// Which probes a check runs beside its pings, to which addresses, with which question, and what
// it waits for: the evidence against a fake of the probes service.

#include "diagnosis/evidence.h"

#include "platform/core/service.h"
#include "tests/support/fake_probes.h"
#include "tests/support/stray_probes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace diagnosis;
using platform::DnsStatus;
using platform::KnockStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;
using nk_test::FakeProbes;

// Gives the address in network byte order, the form the fake's maps and recorded lists are
// compared in. Text that does not parse leaves the zeroed value, so pass only well-formed dotted
// addresses.
platform::IPAddr Ip(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A complete set of facts that tests copy and then spoil one field at a time. The two DNS servers
// differ on purpose, since equal ones are asked only once, and the target is a name, so that it
// has to be looked up.
Facts LabFacts()
{
    Facts facts;
    facts.adapterChosen = true;
    facts.adapter = "lan0";
    facts.localIp = "198.18.1.143";
    facts.gateway = "198.18.1.1";
    facts.dns1 = "198.18.1.2";
    facts.dns2 = "198.18.1.3";
    facts.dhcpServer = "198.18.1.2";
    facts.target = "srv.lab";
    facts.dhcpEnabled = true;
    facts.lease = LeaseTime::Valid;
    return facts;
}

// A grid whose rows all hold the same outcome in each of their three cells.
Grid AllRows(Cell cell)
{
    Grid grid;
    for (auto& row : grid)
        row = {cell, cell, cell};
    return grid;
}

// The pass as the session runs it: the evidence starts with it, rows fail, then it finishes.
Probes Check(const Facts& facts, Cell every, int timeoutMs = 500)
{
    Evidence evidence(facts, timeoutMs);
    // Failures are told row by row, as they would come in during a pass. Replies are not: with
    // Cell::Replied only the final grid tells of them, so tests about what a first reply starts
    // call rowReplied themselves.
    if (every == Cell::Failed)
        for (int row = LoopbackRow; row <= TargetRow; ++row)
            evidence.rowFailed(row);
    return evidence.finish(AllRows(every), NoRowTimes());
}

// The fake is declared before the service scope that refers to it, so it is destroyed after it.
// gtest builds a new fixture for each test, so the recorded calls start empty each time, but they
// add up when one test runs several checks.
struct EvidenceTest : testing::Test {
    FakeProbes fake;
    platform::ScopedService<platform::NetworkProbes> use{fake};
    void SetUp() override { fake.nameAddress = Ip("198.18.1.2"); }
};

TEST_F(EvidenceTest, EveryDnsServerIsAskedForTheTargetsNameWhateverItsPings)
{
    fake.dns = {{Ip("198.18.1.2"), DnsStatus::Answers}, {Ip("198.18.1.3"), DnsStatus::Rejects}};
    const Probes probes = Check(LabFacts(), Cell::Replied, 700);
    // Both queries must carry the same name and time out; which server was asked first is left
    // open.
    ASSERT_EQ(fake.queries.size(), 2u);
    for (const auto& query : fake.queries) {
        EXPECT_EQ(query.name, "srv.lab");
        EXPECT_EQ(query.timeoutMs, 700);
    }
    EXPECT_EQ(probes.dns1.status, DnsStatus::Answers);
    EXPECT_EQ(probes.dns2.status, DnsStatus::Rejects);
    // The test sets only the status. The code 5, REFUSED in DNS, comes from the fake together with
    // Rejects.
    EXPECT_EQ(probes.dns2.rcode, 5);
    EXPECT_EQ(fake.links, std::vector<std::string>{"lan0"});
    // The gateway replied and so did the target: no handshake, no neighbour entry, and the
    // look-up, which finds the route, does not judge the name.
    EXPECT_TRUE(fake.neighbours.empty());
    EXPECT_TRUE(fake.knocked.empty());
    EXPECT_EQ(probes.gatewayProbed, "");
    EXPECT_EQ(fake.lookups, std::vector<std::string>{"srv.lab"});
    // The route is asked for the address the look-up gave, not for the gateway.
    EXPECT_EQ(fake.routes, std::vector<platform::IPAddr>{Ip("198.18.1.2")});
    EXPECT_EQ(probes.name, NameStatus::Unknown);
}

TEST_F(EvidenceTest, FailedRowsBringHandshakesThenTheNeighbourEntryLast)
{
    fake.nameStatus = NameStatus::Resolves;
    fake.neighbourEntry = {NeighbourStatus::Resolved, 20'000};
    // Only the target has an entry. The gateway has none, which the fake reports as Silent further
    // down.
    fake.knocks = {{Ip("198.18.1.2"), {KnockStatus::Answers, 443, 3}}};
    const Probes probes = Check(LabFacts(), Cell::Failed);
    EXPECT_EQ(fake.neighbours, std::vector<platform::IPAddr>{Ip("198.18.1.1")});
    // The gateway, then the target's resolved address.
    ASSERT_EQ(fake.knocked.size(), 2u);
    // Searched for rather than compared by position, so either handshake may come first.
    EXPECT_NE(std::find(fake.knocked.begin(), fake.knocked.end(), Ip("198.18.1.1")), fake.knocked.end());
    EXPECT_NE(std::find(fake.knocked.begin(), fake.knocked.end(), Ip("198.18.1.2")), fake.knocked.end());
    EXPECT_EQ(probes.gatewayProbed, "198.18.1.1");
    EXPECT_EQ(probes.gatewayKnock.status, KnockStatus::Silent);
    EXPECT_EQ(probes.targetKnock.status, KnockStatus::Answers);
    EXPECT_EQ(probes.targetKnock.port, 443);
    EXPECT_EQ(probes.name, NameStatus::Resolves);
    // Confirmed 20 s ago, in a check that ran far less: older than the check.
    ASSERT_GE(probes.checkAgeMs, 0);
    // The entry was confirmed 20000 ms ago and the check has run for far less, so the confirmation
    // cannot stem from this check's own traffic.
    EXPECT_LT(probes.checkAgeMs, *probes.gateway.confirmedAgoMs);
}

TEST_F(EvidenceTest, AnotherAdaptersRouteMakesItsGatewayTheOneProbed)
{
    fake.routeFound = {true, "lan1", Ip("198.18.2.10"), Ip("198.18.2.99")};
    const Probes probes = Check(LabFacts(), Cell::Replied);
    EXPECT_EQ(probes.route.interfaceName, "lan1");
    EXPECT_EQ(probes.gatewayProbed, "198.18.2.99");
    EXPECT_EQ(fake.knocked, std::vector<platform::IPAddr>{Ip("198.18.2.99")});
    EXPECT_EQ(fake.neighbours, std::vector<platform::IPAddr>{Ip("198.18.2.99")});
}

TEST_F(EvidenceTest, AnAddressTargetAsksForTheRootAndIsNotLookedUp)
{
    Facts facts = LabFacts();
    facts.target = "198.18.9.9";
    Check(facts, Cell::Failed);
    ASSERT_EQ(fake.queries.size(), 2u);
    // The empty name stands for the root: an address gives the servers no name to be asked for.
    EXPECT_EQ(fake.queries[0].name, "");
    EXPECT_TRUE(fake.lookups.empty());
    EXPECT_EQ(fake.routes, std::vector<platform::IPAddr>{Ip("198.18.9.9")});
}

TEST_F(EvidenceTest, NothingGoesToAnAddressTheFactsDoNotName)
{
    Facts facts = LabFacts();
    facts.dns2.clear();
    facts.gateway.clear();
    facts.target.clear();
    facts.dns1 = "not-an-address";
    // The adapter's name is still "lan0"; the cleared flag alone must keep the link from being
    // probed.
    facts.adapterChosen = false;
    // Failed rows would call for handshakes and a neighbour look-up, so the empty lists below are
    // due to the lack of addresses and not to good pings.
    const Probes probes = Check(facts, Cell::Failed);
    EXPECT_TRUE(fake.queries.empty());
    EXPECT_TRUE(fake.neighbours.empty());
    EXPECT_TRUE(fake.links.empty());
    EXPECT_TRUE(fake.knocked.empty());
    EXPECT_TRUE(fake.routes.empty());
    EXPECT_EQ(probes.dns1.status, DnsStatus::Unknown);
    EXPECT_EQ(probes.link, LinkStatus::Unknown);
}

TEST_F(EvidenceTest, TheSameServerTwiceIsAskedOnce)
{
    Facts facts = LabFacts();
    facts.dns2 = facts.dns1;
    fake.dns = {{Ip("198.18.1.2"), DnsStatus::Answers}};
    const Probes probes = Check(facts, Cell::Replied);
    EXPECT_EQ(fake.queries.size(), 1u);
    // The single answer is reported for both servers.
    EXPECT_EQ(probes.dns2.status, DnsStatus::Answers);
}

TEST_F(EvidenceTest, TheTargetsWebPortIsTriedOnceItsNameResolves)
{
    fake.knocks = {{Ip("198.18.1.2"), {KnockStatus::Answers, 443, 4, false}}};
    const Probes probes = Check(LabFacts(), Cell::Replied);
    EXPECT_EQ(fake.webKnocked, std::vector<platform::IPAddr>{Ip("198.18.1.2")});
    EXPECT_EQ(probes.webKnock.status, KnockStatus::Answers);
    EXPECT_EQ(probes.targetAddress, Ip("198.18.1.2"));
    // The fake keeps its records from one check to the next, so the first check's handshake has to
    // go before the second is judged.
    fake.webKnocked.clear();
    fake.nameStatus = NameStatus::NoSuchName;
    EXPECT_EQ(Check(LabFacts(), Cell::Failed).webKnock.status, KnockStatus::Unknown);
    EXPECT_TRUE(fake.webKnocked.empty()) << "no address, no handshake";
}

// The preference's address is asked only where NetworkManager does not check; nothing is asked
// when neither names one.
TEST_F(EvidenceTest, TheConnectivityCheckIsNetworkManagersOrThePreferences)
{
    using platform::Connectivity;
    // In the third case both sides name an address and NetworkManager's wins without an HTTP
    // request. In the fourth it is present but does not check, so the preference's address is
    // asked.
    const struct {
        const char* name;
        platform::ConnectivityAnswer networkManager;
        const char* preference;
        bool httpAsked;
        const char* address;
    } cases[] = {
        {"no NetworkManager, no preference", {}, "", false, ""},
        {"no NetworkManager", {}, "http://check.lab/", true, "http://check.lab/"},
        {"NetworkManager checks", {true, true, Connectivity::Portal, "http://nm.lab/"}, "http://check.lab/", false,
         "http://nm.lab/"},
        {"NetworkManager's check off", {true, false, Connectivity::Unknown, ""}, "http://check.lab/", true,
         "http://check.lab/"},
    };
    for (const auto& c : cases) {
        fake.httpChecks.clear();
        fake.connectivityAnswer = c.networkManager;
        Facts facts = LabFacts();
        facts.checkAddress = c.preference;
        const Probes probes = Check(facts, Cell::Replied);
        EXPECT_EQ(fake.httpChecks.size(), c.httpAsked ? 1u : 0u) << c.name;
        EXPECT_EQ(probes.checkAddress, c.address) << c.name;
        EXPECT_EQ(probes.connectivity.state, c.networkManager.state) << c.name;
        EXPECT_EQ(probes.http.verdict, c.httpAsked ? platform::HttpVerdict::Expected : platform::HttpVerdict::Unknown)
            << c.name;
    }
}

// Big echoes go only once both the gateway and the target have answered small pings, to those two.
TEST_F(EvidenceTest, BigEchoesFollowTheGatewaysAndTheTargetsReplies)
{
    // Nothing above 1412 bytes gets through to the target. The gateway has no entry, so its first
    // echo of 1500 passes and ends its search after one.
    fake.pathBytes = {{Ip("198.18.1.2"), 1412}};
    Evidence evidence(LabFacts(), 500);
    evidence.rowReplied(GatewayRow, 2);
    {
        // Probes may be recording calls while the pass is still open, so the list is read under
        // the fake's lock.
        std::lock_guard hold(fake.lock);
        EXPECT_TRUE(fake.echoes.empty()) << "the target has not answered yet";
    }
    evidence.rowReplied(TargetRow, 3);
    // A second reply from the same row must not begin another search; the echo counts below allow
    // for one only.
    evidence.rowReplied(TargetRow, 3);
    const Probes probes = evidence.finish(AllRows(Cell::Replied), NoRowTimes());
    EXPECT_EQ(probes.gatewayPath.largest, 1500);
    EXPECT_EQ(probes.gatewayPath.echoes, 1);
    EXPECT_EQ(probes.targetPath.mtu, 1500);
    // The search narrows down to a range and need not hit the limit: any result from 1400 to 1412
    // is accepted, after one echo at full size and at most MaxSearchEchoes more.
    EXPECT_LE(probes.targetPath.largest, 1412);
    EXPECT_GE(probes.targetPath.largest, 1400);
    EXPECT_LE(probes.targetPath.echoes, 1 + MaxSearchEchoes);
    for (const auto& echo : fake.echoes) {
        // Without this flag an echo too big for the path could be fragmented and still be
        // answered, and its size would prove nothing.
        EXPECT_TRUE(echo.dontFragment);
        EXPECT_TRUE(echo.address == Ip("198.18.1.1") || echo.address == Ip("198.18.1.2"));
    }
}

TEST_F(EvidenceTest, NoBigEchoWhenTheTargetNeverAnswered)
{
    Evidence evidence(LabFacts(), 300);
    evidence.rowReplied(GatewayRow, 2);
    evidence.rowFailed(TargetRow);
    const Probes probes = evidence.finish(AllRows(Cell::Failed), NoRowTimes());
    EXPECT_TRUE(fake.echoes.empty());
    // An mtu of 0 marks a path that was not searched.
    EXPECT_EQ(probes.targetPath.mtu, 0);
}

// The searches end with the pass: first replies too late for one big echo start none, and the
// pass's end is not put off by them.
TEST_F(EvidenceTest, NoBigEchoWhenTheRepliesCameTooLateInThePass)
{
    Evidence evidence(LabFacts(), 100);
    // The wait of 250 ms is two and a half times the time out of 100 ms, so both replies arrive
    // with no time left for an echo.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    evidence.rowReplied(GatewayRow, 2);
    evidence.rowReplied(TargetRow, 3);
    const Probes probes = evidence.finish(AllRows(Cell::Replied), NoRowTimes());
    std::lock_guard hold(fake.lock);
    EXPECT_TRUE(fake.echoes.empty());
    EXPECT_EQ(probes.targetPath.mtu, 0);
    EXPECT_EQ(probes.gatewayPath.mtu, 0);
}

// DNS queries that never return: held until the test lets them go, then waited for.
struct HungProbes final : FakeProbes {
    // Guards open and held. The one condition variable serves both directions, queries waiting for
    // open and the releaser waiting for held to reach 0, hence notify_all throughout.
    std::mutex gate;
    std::condition_variable changed;
    bool open = false;
    int held = 0;
    platform::DnsAnswer dnsQuery(platform::IPAddr server, const std::string& name, int timeoutMs) override
    {
        {
            std::unique_lock hold(gate);
            ++held;
            // Waiting gives up the gate, so several queries can be held at once. Nothing sets open
            // back to false, so queries after the release pass straight through.
            changed.wait(hold, [&] { return open; });
        }
        const platform::DnsAnswer answer = FakeProbes::dnsQuery(server, name, timeoutMs);
        std::lock_guard hold(gate);
        // Counted down only after the base class has answered, so once held is 0 no counted query
        // is still inside the fake's own code.
        --held;
        changed.notify_all();
        return answer;
    }
    void releaseAndWait()
    {
        std::unique_lock hold(gate);
        open = true;
        changed.notify_all();
        changed.wait(hold, [&] { return held == 0; });
    }
};

TEST(EvidenceBound, AProbeBeyondItsTimeOutIsNotWaitedForAndCountsAsNotRun)
{
    static HungProbes hung; // outlives the probe threads it holds
    platform::ScopedService<platform::NetworkProbes> use(hung);
    // The second pass starts while the first one's queries are still held. Changing the link state
    // shows that each pass reports its own finished probes despite the hung ones.
    for (const LinkStatus link : {LinkStatus::Up, LinkStatus::Down}) {
        hung.linkStatus = link;
        const Probes probes = Check(LabFacts(), Cell::Replied, 50);
        EXPECT_EQ(probes.dns1.status, DnsStatus::Unknown) << diagnosis::LinkName(link);
        EXPECT_EQ(probes.link, link);
    }
    // Must run before the service scope ends. The checks above are EXPECT and not ASSERT, so a
    // failure there does not return early and leave the queries held.
    hung.releaseAndWait();
}

} // namespace
