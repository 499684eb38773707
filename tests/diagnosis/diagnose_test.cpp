// The pure diagnosis over layer inputs built in memory: one working network, and each case
// changes what it needs and names the verdict, the states and the words it expects.

#include "diagnosis/diagnosis.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace diagnosis;
using platform::DnsStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;

struct Network {
    Facts facts;
    Grid grid;
    Probes probes;
};

void SetRow(Grid& grid, int row, Cell a, Cell b, Cell c) { grid[static_cast<std::size_t>(row)] = {a, b, c}; }
void SetRow(Grid& grid, int row, Cell all) { SetRow(grid, row, all, all, all); }

// A DHCP adapter whose DHCP server is also DNS 1, so its row is not tested; everything answers.
Network Working()
{
    Network n;
    n.facts = {true, "lan0", "198.18.1.143", "198.18.1.1", "198.18.1.2", "198.18.1.4", "198.18.1.2", "srv.lab",
               true, LeaseTime::Valid};
    for (int row = 1; row <= 8; ++row)
        SetRow(n.grid, row, Cell::Replied);
    SetRow(n.grid, DhcpRow, Cell::NotApplicable);
    SetRow(n.grid, 3, Cell::Replied);
    n.probes.link = LinkStatus::Up;
    n.probes.dns1.status = n.probes.dns2.status = DnsStatus::Answers;
    return n;
}

struct Case {
    const char* name;
    std::function<void(Network&)> change;
    std::optional<Layer> verdict;
    std::string headline;
    std::vector<std::pair<Layer, State>> states; // layers not named must be ok or not-applicable
    std::vector<std::pair<Layer, std::string>> texts = {};
};

const LayerResult& Of(const Diagnosis& d, Layer layer) { return d.layers[static_cast<std::size_t>(layer)]; }

class DiagnoseCase : public testing::TestWithParam<Case> {};

TEST_P(DiagnoseCase, GivesTheVerdictStatesAndWords)
{
    const Case& c = GetParam();
    Network n = Working();
    c.change(n);
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.headline, c.headline);
    for (int i = 0; i < LayerCount; ++i) {
        const LayerResult& r = d.layers[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.layer, Layer(i)) << "layers stand in their order";
        State expected = r.state == State::NotApplicable ? State::NotApplicable : State::Ok;
        for (const auto& [layer, state] : c.states)
            if (layer == r.layer)
                expected = state;
        EXPECT_EQ(StateName(r.state), std::string(StateName(expected))) << LayerName(r.layer) << ": " << r.text;
        EXPECT_FALSE(r.text.empty()) << LayerName(r.layer);
    }
    for (const auto& [layer, text] : c.texts)
        EXPECT_EQ(Of(d, layer).text, text) << LayerName(layer);
}

const Case kCases[] = {
    {"all_working", [](Network&) {}, std::nullopt, "Everything works", {}},
    {"dns2_ignores_ping_but_answers", [](Network& n) { SetRow(n.grid, Dns2Row, Cell::Failed); }, std::nullopt,
     "Everything works; DNS 2 ignores ping but answers queries", {{Layer::Dns2, State::Degraded}},
     {{Layer::Dns2, "answers queries, ignores ping"}}},
    {"gateway_answers_arp_ignores_echo",
     [](Network& n) {
         SetRow(n.grid, GatewayRow, Cell::Failed);
         n.probes.gateway.status = NeighbourStatus::Resolved;
     },
     std::nullopt, "Everything works; the gateway ignores ping but answers on the local network",
     {{Layer::Gateway, State::Degraded}}},
    {"gateway_gone",
     [](Network& n) {
         SetRow(n.grid, GatewayRow, Cell::Failed);
         SetRow(n.grid, TargetRow, Cell::Failed);
         n.probes.gateway.status = NeighbourStatus::Unresolved;
     },
     Layer::Gateway, "The gateway does not answer on the local network",
     {{Layer::Gateway, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Gateway, "the gateway does not answer on the local network"}, {Layer::Target, "no reply"}}},
    {"no_default_gateway", [](Network& n) { n.facts.gateway.clear(); SetRow(n.grid, GatewayRow, Cell::NotApplicable); },
     Layer::Gateway, "No default gateway: only the local network can be reached", {{Layer::Gateway, State::Failed}}},
    {"link_down",
     [](Network& n) {
         n.probes.link = LinkStatus::Down;
         for (int row : {GatewayRow, Dns1Row, Dns2Row, TargetRow})
             SetRow(n.grid, row, Cell::Failed);
         n.probes.gateway.status = NeighbourStatus::Unresolved;
         n.probes.dns1.status = n.probes.dns2.status = DnsStatus::Silent;
         n.probes.name = NameStatus::NoAnswer;
     },
     Layer::Link, "No connection: cable unplugged or Wi-Fi not connected",
     {{Layer::Link, State::Failed}, {Layer::Gateway, State::Failed}, {Layer::Dns1, State::Failed},
      {Layer::Dns2, State::Failed}, {Layer::Dhcp, State::Ok}, {Layer::Name, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Link, "cable unplugged or Wi-Fi not connected"}, {Layer::Name, "no DNS server answered"}}},
    {"no_address_from_dhcp",
     [](Network& n) {
         n.facts.localIp.clear();
         SetRow(n.grid, LocalIpRow, Cell::NotApplicable);
     },
     Layer::Address, "No address from DHCP", {{Layer::Address, State::Failed}},
     {{Layer::Address, "no address from DHCP"}}},
    {"self_assigned_address", [](Network& n) { n.facts.localIp = "169.254.7.9"; }, Layer::Address,
     "No address from DHCP: only a self-assigned 169.254.x.x address", {{Layer::Address, State::Failed}}},
    {"static_adapter_without_address",
     [](Network& n) {
         n.facts.dhcpEnabled = false;
         n.facts.localIp = "000.000.000.000";
     },
     Layer::Address, "The adapter has no IPv4 address", {{Layer::Address, State::Failed}, {Layer::Dhcp, State::NotApplicable}},
     {{Layer::Address, "no IPv4 address"}, {Layer::Dhcp, "address set by hand"}}},
    {"expired_lease", [](Network& n) { n.facts.lease = LeaseTime::Expired; }, Layer::Dhcp,
     "The DHCP lease has expired", {{Layer::Address, State::Degraded}, {Layer::Dhcp, State::Failed}}},
    {"dhcp_server_ignores_ping",
     [](Network& n) {
         n.facts.dhcpServer = "198.18.1.30";
         SetRow(n.grid, DhcpRow, Cell::Failed);
     },
     std::nullopt, "Everything works; the DHCP server ignores ping", {{Layer::Dhcp, State::Degraded}},
     {{Layer::Dhcp, "ignores ping; the lease is valid"}}},
    {"dhcp_without_a_server", [](Network& n) { n.facts.dhcpServer.clear(); }, Layer::Dhcp,
     "No DHCP lease: no DHCP server gave one", {{Layer::Dhcp, State::Failed}}},
    {"dns2_silent",
     [](Network& n) {
         SetRow(n.grid, Dns2Row, Cell::Failed);
         n.probes.dns2.status = DnsStatus::Silent;
     },
     Layer::Dns2, "DNS 2 does not answer DNS queries", {{Layer::Dns2, State::Failed}}},
    {"dns1_refuses_though_it_pings", [](Network& n) { n.probes.dns1.status = DnsStatus::Refused; }, Layer::Dns1,
     "DNS 1 refuses DNS queries: nothing listens on port 53", {{Layer::Dns1, State::Failed}}},
    {"no_dns_server",
     [](Network& n) {
         n.facts.dns1.clear();
         n.facts.dns2.clear();
         n.probes.dns1.status = n.probes.dns2.status = DnsStatus::Unknown;
     },
     Layer::Dns1, "No DNS server configured", {{Layer::Dns1, State::Failed}, {Layer::Dns2, State::NotApplicable}}},
    {"name_does_not_exist",
     [](Network& n) {
         SetRow(n.grid, TargetRow, Cell::Failed);
         n.probes.name = NameStatus::NoSuchName;
     },
     Layer::Name, "The target's name does not exist: no such name",
     {{Layer::Name, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Name, "no such name"}, {Layer::Target, "no reply: its name does not resolve"}}},
    {"target_beyond_the_network",
     [](Network& n) {
         n.facts.target = "198.18.9.9";
         SetRow(n.grid, TargetRow, Cell::Failed);
     },
     Layer::Target, "The target does not reply: the problem is beyond your network",
     {{Layer::Name, State::NotApplicable}, {Layer::Target, State::Failed}},
     {{Layer::Name, "the target is an address"}, {Layer::Target, "no reply: the problem is beyond your network"}}},
    {"target_lost_one_ping",
     [](Network& n) { SetRow(n.grid, TargetRow, Cell::Replied, Cell::Failed, Cell::Replied); }, std::nullopt,
     "Everything works; some pings to Target were lost", {{Layer::Target, State::Degraded}}},
    {"first_failed_layer_decides",
     [](Network& n) {
         n.probes.dns1.status = DnsStatus::Silent;
         SetRow(n.grid, LoopbackRow, Cell::Failed);
     },
     Layer::Loopback, "This computer's own network stack does not answer on 127.0.0.1",
     {{Layer::Loopback, State::Failed}, {Layer::Dns1, State::Failed}}},
    {"no_adapter",
     [](Network& n) {
         n.facts = Facts{};
         n.facts.target = "srv.lab";
         for (int row = 2; row <= 7; ++row)
             SetRow(n.grid, row, Cell::NotApplicable);
         n.probes = Probes{};
         n.probes.name = NameStatus::Resolves;
     },
     Layer::Link, "No network adapter",
     {{Layer::Link, State::Failed}, {Layer::Gateway, State::Failed}, {Layer::Dns1, State::Failed}}},
};

INSTANTIATE_TEST_SUITE_P(Layers, DiagnoseCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Diagnose, ReportsTheHostEachLayerConcerns)
{
    Network n = Working();
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    const std::vector<std::string> hosts{"127.0.0.1",  "",           "198.18.1.143", "198.18.1.1", "198.18.1.2",
                                         "198.18.1.4", "198.18.1.2", "srv.lab",      "srv.lab"};
    for (int i = 0; i < LayerCount; ++i)
        EXPECT_EQ(d.layers[static_cast<std::size_t>(i)].host, hosts[static_cast<std::size_t>(i)]);
}

TEST(Diagnose, ProbeAndPingWordsFollowWhatWasSeen)
{
    Network n = Working();
    SetRow(n.grid, Dns2Row, Cell::Failed);
    n.probes.dns2.status = DnsStatus::Refused;
    n.probes.link = LinkStatus::Down;
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    EXPECT_STREQ(PingName(Of(d, Layer::Dns2).ping), "failed");
    EXPECT_STREQ(ProbeName(Of(d, Layer::Dns2).probe), "refused");
    EXPECT_STREQ(ProbeName(Of(d, Layer::Link).probe), "silent");
    EXPECT_STREQ(PingName(Of(d, Layer::Dhcp).ping), "not-applicable");
    EXPECT_STREQ(ProbeName(Of(d, Layer::Gateway).probe), "not-run");
}

TEST(IsName, TellsNamesFromDottedAddresses)
{
    EXPECT_TRUE(IsName("srv.lab"));
    EXPECT_TRUE(IsName("10.0.0.1.lab"));
    EXPECT_FALSE(IsName("10.1")); // the resolver reads it as 10.0.0.1
    EXPECT_FALSE(IsName("10.0.0.1"));
    EXPECT_FALSE(IsName(""));
}

} // namespace
