// Which probes run after a pass, to which addresses, with which question: the runner against a
// fake of the probes service.

#include "diagnosis/run_probes.h"

#include "platform/core/service.h"
#include "tests/support/fake_probes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using namespace diagnosis;
using platform::DnsStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;
using nk_test::FakeProbes;

platform::IPAddr Ip(const char* dotted)
{
    // Starts at zero, so text that is no address gives 0. The result is in network byte order, as
    // the probes take it.
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

Facts LabFacts()
{
    // The two DNS servers differ, so both are asked unless a test clears one or makes them equal.
    return {true, "lan0", "198.18.1.143", "198.18.1.1", "198.18.1.2", "198.18.1.3", "198.18.1.2", "srv.lab",
            true, LeaseTime::Valid};
}

Grid AllRows(Cell cell)
{
    Grid grid;
    for (auto& row : grid)
        row = {cell, cell, cell};
    return grid;
}

struct RunProbesTest : testing::Test {
    // Declared before the service scope that refers to it, so it is built first and destroyed
    // last. Every test gets a new fixture, so the recorded calls start out empty.
    FakeProbes fake;
    platform::ScopedService<platform::NetworkProbes> use{fake};
};

TEST_F(RunProbesTest, EveryDnsServerIsAskedForTheTargetsNameWhateverItsPings)
{
    // One server answers and the other refuses, so swapped results would show.
    fake.dns = {{Ip("198.18.1.2"), DnsStatus::Answers}, {Ip("198.18.1.3"), DnsStatus::Refused}};
    const Probes probes = RunProbes(LabFacts(), AllRows(Cell::Replied), 700);
    ASSERT_EQ(fake.queries.size(), 2u);
    for (const auto& query : fake.queries) {
        EXPECT_EQ(query.name, "srv.lab");
        // The caller's timeout must reach the query unchanged.
        EXPECT_EQ(query.timeoutMs, 700);
    }
    EXPECT_EQ(probes.dns1.status, DnsStatus::Answers);
    EXPECT_EQ(probes.dns2.status, DnsStatus::Refused);
    EXPECT_EQ(fake.links, std::vector<std::string>{"lan0"});
    // The gateway replied and so did the target: neither the neighbour table nor a look-up is needed.
    EXPECT_TRUE(fake.neighbours.empty());
    EXPECT_TRUE(fake.lookups.empty());
    EXPECT_EQ(probes.gateway.status, NeighbourStatus::Unknown);
    EXPECT_EQ(probes.name, NameStatus::Unknown);
}

TEST_F(RunProbesTest, SilentRowsBringTheNeighbourTableAndTheLookUp)
{
    fake.nameStatus = NameStatus::NoSuchName;
    fake.neighbourEntry.status = NeighbourStatus::Unresolved;
    const Probes probes = RunProbes(LabFacts(), AllRows(Cell::Failed), 500);
    // The target's row failed too, but only the gateway is looked for in the neighbour table.
    EXPECT_EQ(fake.neighbours, std::vector<platform::IPAddr>{Ip("198.18.1.1")});
    EXPECT_EQ(fake.lookups, std::vector<std::string>{"srv.lab"});
    EXPECT_EQ(probes.gateway.status, NeighbourStatus::Unresolved);
    EXPECT_EQ(probes.name, NameStatus::NoSuchName);
    // No reply was prepared for this server. Silent means it was asked and did not answer, unlike
    // Unknown, which means it was not asked.
    EXPECT_EQ(probes.dns1.status, DnsStatus::Silent);
}

TEST_F(RunProbesTest, AnAddressTargetAsksForTheRootAndIsNotLookedUp)
{
    Facts facts = LabFacts();
    facts.target = "198.18.9.9";
    RunProbes(facts, AllRows(Cell::Failed), 500);
    // Stops the test on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(fake.queries.size(), 2u);
    // The empty name stands for the DNS root: an address target gives no name to ask for, yet the
    // servers are still tested.
    EXPECT_EQ(fake.queries[0].name, "");
    EXPECT_TRUE(fake.lookups.empty());
}

TEST_F(RunProbesTest, NothingGoesToAnAddressTheFactsDoNotName)
{
    Facts facts = LabFacts();
    // The facts lack an address in two ways, empty and unreadable, and neither may lead to a
    // query. The adapter keeps its name but counts as not chosen, so its link is not probed
    // either.
    facts.dns2.clear();
    facts.gateway.clear();
    facts.dns1 = "not-an-address";
    facts.adapterChosen = false;
    const Probes probes = RunProbes(facts, AllRows(Cell::Failed), 500);
    EXPECT_TRUE(fake.queries.empty());
    EXPECT_TRUE(fake.neighbours.empty());
    EXPECT_TRUE(fake.links.empty());
    EXPECT_EQ(probes.dns1.status, DnsStatus::Unknown);
    EXPECT_EQ(probes.dns2.status, DnsStatus::Unknown);
    EXPECT_EQ(probes.link, LinkStatus::Unknown);
}

TEST_F(RunProbesTest, WithoutADnsServerTheNameIsNotLookedUp)
{
    Facts facts = LabFacts();
    facts.dns1.clear();
    facts.dns2.clear();
    // The same failed rows do bring a look-up when servers are known, so the missing servers are
    // what prevents it here.
    EXPECT_EQ(RunProbes(facts, AllRows(Cell::Failed), 500).name, NameStatus::Unknown);
    EXPECT_TRUE(fake.lookups.empty());
}

TEST_F(RunProbesTest, TheSameServerTwiceIsAskedOnce)
{
    Facts facts = LabFacts();
    facts.dns2 = facts.dns1;
    fake.dns = {{Ip("198.18.1.2"), DnsStatus::Answers}};
    const Probes probes = RunProbes(facts, AllRows(Cell::Replied), 500);
    EXPECT_EQ(fake.queries.size(), 1u);
    // The second entry takes over the result of the one query and does not stay Unknown.
    EXPECT_EQ(probes.dns2.status, DnsStatus::Answers);
}

} // namespace
