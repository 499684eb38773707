// The pure diagnosis over layer inputs built in memory: one working network, and each case
// changes what it needs and names the verdict, the states and the words it expects.

#include "diagnosis/diagnosis.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace diagnosis;
using platform::DnsStatus;
using platform::KnockStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;

// Gives Diagnose and SearchPathSize observations made in memory and checks their conclusions, down
// to the wording. Working() builds a healthy Network, the helpers and each Case's change function
// edit that copy, and the parameterised test compares verdict, headline, states and texts. Edits
// overwrite one another, so their order counts: WebWorks calls Beyond first and then replaces the
// target it set. The path search tests use a Path instead, a simulated route that remembers the
// sizes sent to it.
struct Network {
    Facts facts;
    Grid grid;
    Probes probes;
};

// The three cells are the row's three pings; a case that loses one of them sets them singly, the
// others use the overload below.
void SetRow(Grid& grid, int row, Cell a, Cell b, Cell c) { grid[static_cast<std::size_t>(row)] = {a, b, c}; }
void SetRow(Grid& grid, int row, Cell all) { SetRow(grid, row, all, all, all); }

// The result is in network byte order, as inet_pton writes it. Text that does not parse leaves the
// zero from the initialisation, which in a route reads as "no gateway".
platform::IPAddr Ip(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A DHCP adapter whose DHCP server is also DNS 1, so its row is not tested; everything answers.
// The target is on the local network.
Network Working()
{
    Network n;
    n.facts.adapterChosen = true;
    n.facts.adapter = "lan0";
    n.facts.localIp = "198.18.1.143";
    n.facts.gateway = "198.18.1.1";
    // One address for both roles is why the DHCP row is set to NotApplicable below; a case that
    // wants that row tested must move the server to another address first.
    n.facts.dns1 = n.facts.dhcpServer = "198.18.1.2";
    n.facts.dns2 = "198.18.1.4";
    n.facts.target = "srv.lab";
    n.facts.dhcpEnabled = true;
    n.facts.lease = LeaseTime::Valid;
    // Fills all the rows before the exception for DHCP, which the loop would otherwise overwrite.
    for (int row = 1; row <= 8; ++row)
        SetRow(n.grid, row, Cell::Replied);
    SetRow(n.grid, DhcpRow, Cell::NotApplicable);
    SetRow(n.grid, 3, Cell::Replied);
    n.probes.link = LinkStatus::Up;
    // The second value is the DNS response code: 0 is no error, while the cases below use 5,
    // worded as REFUSED, and 2, worded as SERVFAIL.
    n.probes.dns1 = n.probes.dns2 = {DnsStatus::Answers, 0, 2};
    // The last value is the route's gateway; 0 means the target is reached directly on the local
    // network.
    n.probes.route = {true, "lan0", Ip("198.18.1.143"), 0};
    // The check began 4,000 ms ago. A neighbour entry confirmed 900 ms ago therefore dates from
    // the check and proves the gateway alive, while one confirmed 9,000 or 30,000 ms ago is older
    // and proves nothing.
    n.probes.checkAgeMs = 4000;
    return n;
}

// The target beyond the gateway, its traffic routed through it.
void Beyond(Network& n, Cell target)
{
    // An address, not a name, so the Name layer has nothing to resolve unless the caller sets
    // another target afterwards.
    n.facts.target = "198.18.3.10";
    n.probes.route = {true, "lan0", Ip("198.18.1.143"), Ip("198.18.1.1")};
    SetRow(n.grid, TargetRow, target);
}

// The gateway's pings fail; its TCP handshake and neighbour entry say what is given.
void GatewayIgnoresPing(Network& n, KnockStatus knock, NeighbourStatus entry, std::optional<int> confirmedAgoMs)
{
    // Only the pings fail here. Whether the gateway counts as alive then rests on the handshake,
    // on the neighbour entry's age, or on a target beyond it that replies.
    SetRow(n.grid, GatewayRow, Cell::Failed);
    n.probes.gatewayProbed = "198.18.1.1";
    // The time is -1 when no answer came, so that it cannot be taken for a very fast one.
    n.probes.gatewayKnock = {knock, 80, knock == KnockStatus::Answers ? 1 : -1};
    n.probes.gateway = {entry, confirmedAgoMs};
}

// The target www.lab beyond the gateway, its web port open, the path's big packets passing.
void WebWorks(Network& n)
{
    // Must come before the next line: Beyond puts a dotted address in the target, and the sign-in
    // page cases need a name there.
    Beyond(n, Cell::Replied);
    n.facts.target = "www.lab";
    // An address outside the local network. Cases that move it to 198.18.1.x turn the same name
    // into the mark of a sign-in page.
    n.probes.targetAddress = Ip("198.18.20.10");
    // The last value tells a refused connection from an accepted one: with true, the host answered
    // but nothing listens on the port.
    n.probes.webKnock = {KnockStatus::Answers, 443, 3, false};
    // The values are the MTU, the largest size that passed and the echoes used; cases with a limit
    // add the smallest size that failed and whether it failed in silence. Here the first echo, at
    // full size, passed.
    n.probes.gatewayPath = {1500, 1500, 1};
    n.probes.targetPath = {1500, 1500, 1};
}

// The preference's check at check.lab answered so.
void Checked(Network& n, platform::HttpVerdict verdict, int status)
{
    // The texts name only the host of this address, check.lab.
    n.probes.checkAddress = "http://check.lab/generate";
    // A silent check has no HTTP status, and its callers pass -1.
    n.probes.http = {verdict, status};
}

// One headline for every way of finding a sign-in page; what gave it away stands in the Portal
// layer's text.
const char* const kPortal = "A sign-in page (captive portal) intercepts the connection: open a web browser to sign in";

// The link or the address failed: the layers beyond say so, and the rows behind them failed.
void PathCut(Network& n)
{
    // Loopback, the local address and DHCP are left alone, so a caller that needs those rows
    // changed does it itself. The failed rows are bait: the layers behind the cut must read "not
    // checked" and not add failures of their own.
    for (int row : {GatewayRow, Dns1Row, Dns2Row, TargetRow})
        SetRow(n.grid, row, Cell::Failed);
    // Empty probes stand for queries that were never answered, in place of the good answers from
    // Working().
    n.probes.dns1 = n.probes.dns2 = {};
    n.probes.name = NameStatus::Unknown;
}

// One change to the working network and what must come of it. An empty verdict means that no layer
// is to blame; degraded layers may still add a remark to the headline.
struct Case {
    // Also becomes the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::function<void(Network&)> change;
    std::optional<Layer> verdict;
    std::string headline;
    std::vector<std::pair<Layer, State>> states; // layers not named must be ok or not-applicable
    // Compared word for word, but only for the layers named; the default lets a case leave it out.
    std::vector<std::pair<Layer, std::string>> texts = {};
};

// Indexing by the enum's value holds only while Diagnose returns the layers in their order, which
// the parameterised test checks.
const LayerResult& Of(const Diagnosis& d, Layer layer) { return d.layers[static_cast<std::size_t>(layer)]; }

class DiagnoseCase : public testing::TestWithParam<Case> {};

TEST_P(DiagnoseCase, GivesTheVerdictStatesAndWords)
{
    const Case& c = GetParam();
    // A fresh network for each case, so no change leaks into the next.
    Network n = Working();
    c.change(n);
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.headline, c.headline);
    for (int i = 0; i < LayerCount; ++i) {
        const LayerResult& r = d.layers[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.layer, Layer(i)) << "layers stand in their order";
        // A layer that the case does not name passes as Ok or NotApplicable, whichever it has.
        // When being NotApplicable is the point, as behind a pulled cable, the case has to list it
        // or a wrong Ok would go unnoticed.
        State expected = r.state == State::NotApplicable ? State::NotApplicable : State::Ok;
        for (const auto& [layer, state] : c.states)
            if (layer == r.layer)
                expected = state;
        // Compares names instead of enum values, so that a failure prints words.
        EXPECT_EQ(StateName(r.state), std::string(StateName(expected))) << LayerName(r.layer) << ": " << r.text;
        // Even a layer that was not checked must say why.
        EXPECT_FALSE(r.text.empty()) << LayerName(r.layer);
    }
    for (const auto& [layer, text] : c.texts)
        EXPECT_EQ(Of(d, layer).text, text) << LayerName(layer);
}

// A failed layer gives a verdict, and with several failures the earliest in layer order normally
// decides; a sign-in page goes before a silent target. Degraded layers leave the verdict empty.
const Case kCases[] = {
    {"all_working", [](Network&) {}, std::nullopt, "Everything works", {}},
    {"dns2_ignores_ping_but_answers", [](Network& n) { SetRow(n.grid, Dns2Row, Cell::Failed); }, std::nullopt,
     "Everything works; DNS 2 ignores ping but answers queries", {{Layer::Dns2, State::Degraded}},
     {{Layer::Dns2, "answers queries, ignores ping"}}},
    {"gateway_confirmed_during_the_check_ignores_echo",
     [](Network& n) { GatewayIgnoresPing(n, KnockStatus::Silent, NeighbourStatus::Resolved, 900); }, std::nullopt,
     "Everything works; the gateway ignores ping but answers on the local network", {{Layer::Gateway, State::Degraded}},
     {{Layer::Gateway, "answers on the local network, ignores ping"}}},
    {"gateway_answers_a_handshake_ignores_echo",
     [](Network& n) { GatewayIgnoresPing(n, KnockStatus::Answers, NeighbourStatus::Unknown, std::nullopt); },
     std::nullopt, "Everything works; the gateway ignores ping but answers on the local network",
     {{Layer::Gateway, State::Degraded}}},
    {"gateway_ignores_ping_but_routes",
     [](Network& n) {
         // The entry was confirmed 30 seconds ago, before the check began, and the handshake is
         // silent, so only the target's reply through the gateway shows that it works.
         Beyond(n, Cell::Replied);
         GatewayIgnoresPing(n, KnockStatus::Silent, NeighbourStatus::Resolved, 30'000);
     },
     std::nullopt, "Everything works; the gateway ignores ping but routes traffic", {{Layer::Gateway, State::Degraded}},
     {{Layer::Gateway, "routes traffic, ignores ping"}}},
    // The kernel still holds the entry of a router that died seconds before the check.
    {"gateway_gone_with_an_entry_from_before_the_check",
     [](Network& n) {
         // With 9,000 ms against a check age of 4,000, the entry was last confirmed five seconds
         // before the check. The target is silent too, so nothing speaks for the gateway.
         Beyond(n, Cell::Failed);
         GatewayIgnoresPing(n, KnockStatus::Silent, NeighbourStatus::Resolved, 9000);
     },
     Layer::Gateway, "The gateway gives no sign of life", {{Layer::Gateway, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Gateway, "gives no sign of life"}, {Layer::Target, "no reply"}}},
    {"gateway_gone",
     [](Network& n) {
         // The target fails only because the way to it does: the gateway takes the verdict, as the
         // nearer layer.
         Beyond(n, Cell::Failed);
         GatewayIgnoresPing(n, KnockStatus::Silent, NeighbourStatus::Unresolved, std::nullopt);
     },
     Layer::Gateway, "The gateway gives no sign of life", {{Layer::Gateway, State::Failed}, {Layer::Target, State::Failed}}},
    {"preferred_route_through_another_adapter_leads_nowhere",
     [](Network& n) {
         Beyond(n, Cell::Failed);
         n.probes.route = {true, "lan1", Ip("198.18.2.10"), Ip("198.18.2.99")};
         n.probes.gatewayProbed = "198.18.2.99";
         n.probes.gatewayKnock = {KnockStatus::Silent, 80, -1};
         n.probes.gateway = {NeighbourStatus::Unresolved, std::nullopt};
     },
     Layer::Gateway, "Traffic to the target leaves through lan1, whose gateway gives no sign of life",
     {{Layer::Gateway, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Gateway, "gives no sign of life (traffic to the target leaves through lan1)"}}},
    {"slow_gateway",
     [](Network& n) { n.probes.slowestMs[GatewayRow] = 800; }, std::nullopt,
     "Everything works; the gateway replies in 800 ms", {{Layer::Gateway, State::Degraded}},
     {{Layer::Gateway, "replies in 800 ms"}}},
    {"slow_gateway_within_the_users_bound",
     [](Network& n) {
         // The same 800 ms counts as slow in the case above; a bound of 1,000 set by the user
         // replaces the built-in one.
         n.probes.slowestMs[GatewayRow] = 800;
         n.facts.slowMs = 1000;
     },
     std::nullopt, "Everything works", {}},
    // Satellite links take 600 ms: the target has no bound of its own.
    {"slow_target", [](Network& n) { n.probes.slowestMs[TargetRow] = 700; }, std::nullopt, "Everything works", {}},
    {"slow_target_beyond_the_users_bound",
     [](Network& n) {
         // Without a bound this delay passes, as in the case before; the user's 500 applies to the
         // target as well.
         n.probes.slowestMs[TargetRow] = 700;
         n.facts.slowMs = 500;
     },
     std::nullopt, "Everything works; the target replies in 700 ms", {{Layer::Target, State::Degraded}}},
    {"slow_dns_answer", [](Network& n) { n.probes.dns2.rttMs = 400; }, std::nullopt,
     "Everything works; DNS 2 answers queries in 400 ms", {{Layer::Dns2, State::Degraded}}},
    {"target_answers_on_the_web_port",
     [](Network& n) {
         // The pings fail, yet a finished handshake on port 443 proves the target reachable, so it
         // is degraded and not failed.
         Beyond(n, Cell::Failed);
         n.probes.targetKnock = {KnockStatus::Answers, 443, 12};
     },
     std::nullopt, "Everything works; the target answers on the web port but ignores ping",
     {{Layer::Target, State::Degraded}}, {{Layer::Target, "answers on the web port, ignores ping"}}},
    {"provider_uplink_down",
     [](Network& n) { Beyond(n, Cell::Failed); }, Layer::Target,
     "The target does not reply: the problem is beyond your network", {{Layer::Target, State::Failed}}},
    {"no_default_gateway", [](Network& n) { n.facts.gateway.clear(); SetRow(n.grid, GatewayRow, Cell::NotApplicable); },
     Layer::Gateway, "No default gateway: only the local network can be reached", {{Layer::Gateway, State::Failed}}},
    {"link_down",
     [](Network& n) {
         // The lease is still valid and the addresses are still set, but behind a dead link they
         // prove nothing, so those layers read "not checked".
         n.probes.link = LinkStatus::Down;
         PathCut(n);
     },
     Layer::Link, "No connection: cable unplugged or Wi-Fi not connected",
     {{Layer::Link, State::Failed}, {Layer::Gateway, State::NotApplicable}, {Layer::Dns1, State::NotApplicable},
      {Layer::Dns2, State::NotApplicable}, {Layer::Dhcp, State::NotApplicable}, {Layer::Name, State::NotApplicable},
      {Layer::Target, State::NotApplicable}},
     {{Layer::Link, "cable unplugged or Wi-Fi not connected"}, {Layer::Gateway, "not checked: the cable is out"},
      {Layer::Dhcp, "not checked: the cable is out"}, {Layer::Target, "not checked: the cable is out"}}},
    {"adapter_switched_off",
     [](Network& n) {
         // Kept apart from a pulled cable because the remedy differs: the reason given to each
         // layer behind it changes too.
         n.probes.link = LinkStatus::Off;
         PathCut(n);
     },
     Layer::Link, "The network adapter is switched off",
     {{Layer::Link, State::Failed}, {Layer::Gateway, State::NotApplicable}, {Layer::Dns1, State::NotApplicable},
      {Layer::Dns2, State::NotApplicable}, {Layer::Dhcp, State::NotApplicable}, {Layer::Name, State::NotApplicable},
      {Layer::Target, State::NotApplicable}},
     {{Layer::Dns1, "not checked: the adapter is switched off"}}},
    {"no_address_from_dhcp",
     [](Network& n) {
         // DHCP is still enabled, which is why the missing address is put down to it. Address and
         // Dhcp both fail and Address, the earlier layer, gives the verdict.
         n.facts.localIp.clear();
         n.facts.dhcpServer.clear();
         // PathCut does not touch this row, and an adapter without an address has nothing of its
         // own to ping.
         SetRow(n.grid, LocalIpRow, Cell::NotApplicable);
         PathCut(n);
     },
     Layer::Address, "No address from DHCP",
     {{Layer::Address, State::Failed}, {Layer::Gateway, State::NotApplicable}, {Layer::Dns1, State::NotApplicable},
      {Layer::Dns2, State::NotApplicable}, {Layer::Dhcp, State::Failed}, {Layer::Target, State::NotApplicable}},
     {{Layer::Address, "no address from DHCP"}, {Layer::Gateway, "not checked: no address"}}},
    {"self_assigned_address", [](Network& n) { n.facts.localIp = "169.254.7.9"; }, Layer::Address,
     "No address from DHCP: only a self-assigned 169.254.x.x address", {{Layer::Address, State::Failed}}},
    {"static_adapter_without_address",
     [](Network& n) {
         // With DHCP off, the headline must not blame a server, and the Dhcp layer does not apply.
         n.facts.dhcpEnabled = false;
         // All zeros count as no address, just like an empty string. The local address row still
         // says Replied, so this fact alone makes the layer fail.
         n.facts.localIp = "000.000.000.000";
         PathCut(n);
     },
     Layer::Address, "The adapter has no IPv4 address",
     {{Layer::Address, State::Failed}, {Layer::Dhcp, State::NotApplicable}, {Layer::Gateway, State::NotApplicable},
      {Layer::Dns1, State::NotApplicable}, {Layer::Dns2, State::NotApplicable}, {Layer::Name, State::NotApplicable},
      {Layer::Target, State::NotApplicable}},
     {{Layer::Address, "no IPv4 address"}, {Layer::Dhcp, "address set by hand"}}},
    {"expired_lease",
     [](Network& n) {
         // Everything still answers, so the address is only degraded; the lease itself has failed
         // and gives the verdict.
         n.facts.lease = LeaseTime::Expired;
         n.facts.leaseExpiredAt = "18:40";
     },
     Layer::Dhcp, "The lease from 198.18.1.2 expired at 18:40; the address may stop working",
     {{Layer::Address, State::Degraded}, {Layer::Dhcp, State::Failed}},
     {{Layer::Dhcp, "the lease from 198.18.1.2 expired at 18:40"}}},
    {"dhcp_server_ignores_ping",
     [](Network& n) {
         // Moved away from DNS 1 so that the server has a row of its own to fail. A valid lease
         // shows that it did its work, hence only degraded.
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
         // With the ping lost as well, nothing shows DNS 2 alive. The earlier case that loses only
         // the ping stays at degraded, because its queries are answered.
         n.probes.dns2.status = DnsStatus::Silent;
     },
     Layer::Dns2, "DNS 2 does not answer DNS queries", {{Layer::Dns2, State::Failed}}},
    {"dns1_rejects_queries",
     [](Network& n) { n.probes.dns1 = {DnsStatus::Rejects, 5, 3}; }, Layer::Dns1,
     "DNS 1 refuses to resolve names (REFUSED)", {{Layer::Dns1, State::Failed}}},
    {"dns2_fails_to_resolve",
     [](Network& n) { n.probes.dns2 = {DnsStatus::Rejects, 2, 3}; }, Layer::Dns2,
     "DNS 2 refuses to resolve names (SERVFAIL)", {{Layer::Dns2, State::Failed}},
     {{Layer::Dns2, "refuses to resolve names (SERVFAIL)"}}},
    {"dns1_refuses_though_it_pings", [](Network& n) { n.probes.dns1.status = DnsStatus::Refused; }, Layer::Dns1,
     "DNS 1 refuses DNS queries: nothing listens on port 53", {{Layer::Dns1, State::Failed}}},
    {"no_dns_server",
     [](Network& n) {
         // Both servers are missing, but only Dns1 fails; Dns2 does not apply, so one fault is not
         // reported twice.
         n.facts.dns1.clear();
         n.facts.dns2.clear();
         n.probes.dns1.status = n.probes.dns2.status = DnsStatus::Unknown;
     },
     Layer::Dns1, "No DNS server configured", {{Layer::Dns1, State::Failed}, {Layer::Dns2, State::NotApplicable}}},
    {"name_does_not_exist",
     [](Network& n) {
         // Target fails as a consequence. Name stands before it and decides, and the target's text
         // points back to the name.
         SetRow(n.grid, TargetRow, Cell::Failed);
         n.probes.name = NameStatus::NoSuchName;
     },
     Layer::Name, "The target's name does not exist: no such name",
     {{Layer::Name, State::Failed}, {Layer::Target, State::Failed}},
     {{Layer::Name, "no such name"}, {Layer::Target, "no reply: its name does not resolve"}}},
    {"target_beyond_the_network",
     [](Network& n) {
         // The gateway and both DNS servers still answer, which is what lets the headline place
         // the problem beyond the local network.
         Beyond(n, Cell::Failed);
         n.facts.target = "198.18.9.9";
     },
     Layer::Target, "The target does not reply: the problem is beyond your network",
     {{Layer::Name, State::NotApplicable}, {Layer::Target, State::Failed}},
     {{Layer::Name, "the target is an address"}, {Layer::Target, "no reply: the problem is beyond your network"}}},
    {"target_lost_one_ping",
     [](Network& n) { SetRow(n.grid, TargetRow, Cell::Replied, Cell::Failed, Cell::Replied); }, std::nullopt,
     "Everything works; some pings to the target were lost", {{Layer::Target, State::Degraded}}},
    {"first_failed_layer_decides",
     [](Network& n) {
         // Two unrelated faults: Loopback wins because of its place in the layers, not because of
         // the order in which they are set here.
         n.probes.dns1.status = DnsStatus::Silent;
         SetRow(n.grid, LoopbackRow, Cell::Failed);
     },
     Layer::Loopback, "This computer's own network stack does not answer on 127.0.0.1",
     {{Layer::Loopback, State::Failed}, {Layer::Dns1, State::Failed}}},
    {"no_adapter",
     [](Network& n) {
         // Wipes every fact, so the target has to be set again after it; the probes are reset
         // below in the same way, before the name's status.
         n.facts = Facts{};
         n.facts.target = "srv.lab";
         for (int row = 2; row <= 7; ++row)
             SetRow(n.grid, row, Cell::NotApplicable);
         n.probes = Probes{};
         n.probes.name = NameStatus::Resolves;
     },
     Layer::Link, "No network adapter",
     {{Layer::Link, State::Failed}, {Layer::Dns1, State::Failed}},
     {{Layer::Gateway, "not checked: no network adapter"}, {Layer::Dhcp, "not checked: no network adapter"},
      {Layer::Address, "not checked: no network adapter"}}},
    {"web_works", WebWorks, std::nullopt, "Everything works", {},
     {{Layer::Web, "port 443 answers"}, {Layer::Mtu, "packets of 1,500 bytes pass"},
      {Layer::Portal, "not checked: no connectivity check is set"}}},
    {"web_works_and_the_check_passes",
     [](Network& n) {
         // The port and the check agree, and the Web text names both.
         WebWorks(n);
         Checked(n, platform::HttpVerdict::Expected, 204);
     },
     std::nullopt, "Everything works", {},
     {{Layer::Web, "port 443 answers; the connectivity check passes"},
      {Layer::Portal, "none: the connectivity check passes"}}},
    {"web_port_silent",
     [](Network& n) {
         WebWorks(n);
         // The last value is false, so this is silence and not a refusal. The target still answers
         // pings, which makes the web port the only thing at fault.
         n.probes.webKnock = {KnockStatus::Silent, 443, -1, false};
     },
     Layer::Web, "Pages do not load: the target's web port (443) does not answer", {{Layer::Web, State::Failed}}},
    {"web_port_silent_and_the_check_silent",
     [](Network& n) {
         WebWorks(n);
         n.probes.webKnock = {KnockStatus::Silent, 443, -1, false};
         // A second silent witness changes neither verdict nor headline; it only lengthens the Web
         // layer's text.
         Checked(n, platform::HttpVerdict::Silent, -1);
     },
     Layer::Web, "Pages do not load: the target's web port (443) does not answer", {{Layer::Web, State::Failed}},
     {{Layer::Web, "port 443 does not answer; nor does the connectivity check at check.lab"}}},
    {"web_port_silent_the_check_passes",
     [](Network& n) {
         WebWorks(n);
         n.probes.webKnock = {KnockStatus::Silent, 443, -1, false};
         // Pages do load from elsewhere, so the silent port is the target's own matter and the
         // layer drops from failed to degraded.
         Checked(n, platform::HttpVerdict::Expected, 204);
     },
     std::nullopt, "Everything works; the target's web port (443) does not answer", {{Layer::Web, State::Degraded}}},
    {"web_port_closed",
     [](Network& n) {
         WebWorks(n);
         // A refusal proves that the host is reachable. A target that runs no web server is no
         // fault, so the layer is left unjudged.
         n.probes.webKnock = {KnockStatus::Answers, 443, 1, true};
     },
     std::nullopt, "Everything works", {{Layer::Web, State::NotApplicable}},
     {{Layer::Web, "not judged: nothing listens on port 443 of the target"}}},
    // Its state when its check is off or has no address was never tested: the silent port decides.
    {"web_port_silent_network_manager_not_checking",
     [](Network& n) {
         WebWorks(n);
         n.probes.webKnock = {KnockStatus::Silent, 443, -1, false};
         // The second value says whether NetworkManager really checks. With false, its Full must
         // not excuse the silent port as a passing check does.
         n.probes.connectivity = {true, false, platform::Connectivity::Full, ""};
     },
     Layer::Web, "Pages do not load: the target's web port (443) does not answer", {{Layer::Web, State::Failed}},
     {{Layer::Web, "port 443 does not answer"}, {Layer::Portal, "not checked: no connectivity check is set"}}},
    {"web_works_network_manager_not_checking",
     [](Network& n) {
         WebWorks(n);
         // An address alone does not count as a check when the second value is false.
         n.probes.connectivity = {true, false, platform::Connectivity::Full, "http://nm.lab/check"};
     },
     std::nullopt, "Everything works", {},
     {{Layer::Web, "port 443 answers"}, {Layer::Portal, "not checked: no connectivity check is set"}}},
    {"web_check_fails_for_network_manager",
     [](Network& n) {
         WebWorks(n);
         // Here NetworkManager does check and finds Limited. The target's own web port answers,
         // which keeps the layer at degraded; the host in the headline comes from the check's
         // address.
         n.probes.connectivity = {true, true, platform::Connectivity::Limited, "http://nm.lab/check"};
         n.probes.checkAddress = "http://nm.lab/check";
     },
     std::nullopt, "Everything works; the connectivity check at nm.lab does not pass", {{Layer::Web, State::Degraded}}},
    {"portal_by_network_manager",
     [](Network& n) {
         WebWorks(n);
         // A portal reported by a check that is switched on needs no other proof, not even the
         // check's address.
         n.probes.connectivity = {true, true, platform::Connectivity::Portal, ""};
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}, {Layer::Web, State::NotApplicable}},
     {{Layer::Portal, "a sign-in page intercepts: NetworkManager's connectivity check found one"}}},
    {"portal_by_redirect",
     [](Network& n) {
         WebWorks(n);
         // The pages behind a sign-in page say nothing about the web, so Web is not judged
         // although its port answers.
         Checked(n, platform::HttpVerdict::Redirect, 302);
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}, {Layer::Web, State::NotApplicable}},
     {{Layer::Portal, "a sign-in page intercepts: the connectivity check at check.lab is redirected (HTTP 302)"}}},
    {"portal_by_another_page",
     [](Network& n) {
         WebWorks(n);
         // Status 200 is no pass by itself: another page than the expected one is as telling as a
         // redirect.
         Checked(n, platform::HttpVerdict::Other, 200);
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}, {Layer::Web, State::NotApplicable}},
     {{Layer::Portal, "a sign-in page intercepts: the connectivity check at check.lab got another page (HTTP 200)"}}},
    // Without a check, a public name answered with an address inside is the sign-in page's mark.
    {"portal_by_the_name_leading_to_the_gateway",
     [](Network& n) {
         WebWorks(n);
         // The gateway's own address. The route set by WebWorks still leads through the gateway,
         // so the match with the gateway is what shows that the address lies inside.
         n.probes.targetAddress = Ip("198.18.1.1");
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}, {Layer::Web, State::NotApplicable}},
     {{Layer::Portal, "a sign-in page intercepts: the name www.lab leads to 198.18.1.1 on the local network"}}},
    {"portal_by_the_name_leading_into_the_local_network",
     [](Network& n) {
         WebWorks(n);
         n.probes.targetAddress = Ip("198.18.1.77");
         n.probes.route = {true, "lan0", Ip("198.18.1.143"), 0};
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}},
     {{Layer::Portal, "a sign-in page intercepts: the name www.lab leads to 198.18.1.77 on the local network"}}},
    {"portal_by_the_name_leading_inside_and_the_check_silent",
     [](Network& n) {
         WebWorks(n);
         n.probes.targetAddress = Ip("198.18.1.1");
         // A silent check alone proves no sign-in page. Together with the name leading inside it
         // supports the finding and is added to the text.
         Checked(n, platform::HttpVerdict::Silent, -1);
     },
     Layer::Portal, kPortal, {{Layer::Portal, State::Failed}, {Layer::Web, State::NotApplicable}},
     {{Layer::Portal, "a sign-in page intercepts: the name www.lab leads to 198.18.1.1 on the local network and the "
                      "connectivity check does not pass"}}},
    {"name_leading_inside_the_check_passes",
     [](Network& n) {
         WebWorks(n);
         n.probes.targetAddress = Ip("198.18.1.1");
         // A passing check outweighs the suspicious address: a sign-in page would have caught the
         // check too.
         Checked(n, platform::HttpVerdict::Expected, 204);
     },
     std::nullopt, "Everything works", {}, {{Layer::Portal, "none: the connectivity check passes"}}},
    // NetworkManager with no check address reports a portal it never tested.
    {"no_portal_from_network_manager_not_checking",
     [](Network& n) {
         WebWorks(n);
         // Differs from the case that finds a portal only in the second value, which says that
         // NetworkManager does not check.
         n.probes.connectivity = {true, false, platform::Connectivity::Portal, ""};
     },
     std::nullopt, "Everything works", {}, {{Layer::Portal, "not checked: no connectivity check is set"}}},
    // The portal's page does not answer ping: the sign-in page is the verdict all the same.
    {"portal_before_a_silent_target",
     [](Network& n) {
         WebWorks(n);
         Checked(n, platform::HttpVerdict::Redirect, 307);
         // Ping and web port both fail, but blaming the target would hide the step the user has to
         // take.
         SetRow(n.grid, TargetRow, Cell::Failed);
         n.probes.webKnock = {KnockStatus::Silent, 443, -1, false};
     },
     Layer::Portal, kPortal,
     {{Layer::Portal, State::Failed}, {Layer::Target, State::Failed}, {Layer::Web, State::NotApplicable}}},
    {"big_packets_dropped_beyond_the_gateway",
     [](Network& n) {
         WebWorks(n);
         // 1,412 passed and 1,413 did not, so the search met and the headline may say "over 1,412
         // bytes". The gateway's path still carries 1,500, which places the loss beyond it.
         n.probes.targetPath = {1500, 1412, 9, 1413, true};
     },
     std::nullopt,
     "Everything works; packets over 1,412 bytes are dropped on the way to the target: pages may hang (MTU)",
     {{Layer::Mtu, State::Degraded}}},
    // Out of echoes before the search met: only what was seen.
    {"big_packets_dropped_search_not_converged",
     [](Network& n) {
         WebWorks(n);
         // The sizes from 1,391 to 1,416 were never tried, so the text names the two sizes seen
         // and claims no exact limit.
         n.probes.targetPath = {1500, 1390, 9, 1417, true};
     },
     std::nullopt,
     "Everything works; packets of 1,417 bytes are dropped (1,390 pass) on the way to the target: pages may hang (MTU)",
     {{Layer::Mtu, State::Degraded}}},
    // PPPoE, a VPN: the routers say "too big" and the sender learns the path's MTU.
    {"big_packets_reported_too_big",
     [](Network& n) {
         WebWorks(n);
         // The neighbours 1,492 and 1,493 fix the path's MTU. With false at the end the failure
         // was reported, so senders can adapt and nothing is degraded.
         n.probes.targetPath = {1500, 1492, 2, 1493, false};
     },
     std::nullopt, "Everything works", {},
     {{Layer::Mtu, "path MTU 1,492 bytes: bigger packets are reported too big"}}},
    {"big_packets_reported_too_big_search_not_converged",
     [](Network& n) {
         WebWorks(n);
         // A gap of 55 bytes is left between the two sizes, so no path MTU is stated.
         n.probes.targetPath = {1500, 1390, 9, 1445, false};
     },
     std::nullopt, "Everything works", {},
     {{Layer::Mtu, "packets of 1,445 bytes are reported too big, 1,390 pass"}}},
    {"big_packets_dropped_by_the_gateway",
     [](Network& n) {
         WebWorks(n);
         // Both paths show the same limit, so the loss is already on the stretch to the gateway,
         // and the headline names that stretch.
         n.probes.gatewayPath = {1500, 1400, 9, 1401, true};
         n.probes.targetPath = {1500, 1400, 9, 1401, true};
     },
     std::nullopt,
     "Everything works; packets over 1,400 bytes are dropped on the way to the gateway: pages may hang (MTU)",
     {{Layer::Mtu, State::Degraded}}},
    {"big_packets_not_measured_without_the_targets_reply",
     [](Network& n) {
         WebWorks(n);
         // An empty result has an MTU of 0, which reads as not measured and not as a path that
         // carries nothing.
         n.probes.targetPath = {};
         n.probes.gatewayPath = {};
     },
     std::nullopt, "Everything works", {},
     {{Layer::Mtu, "not measured: the gateway and the target must both answer ping"}}},
    {"pings_not_allowed",
     [](Network& n) {
         // Failed is what every row shows when no ping could be sent. With pingsAllowed false it
         // must not count against a host, so DNS is judged by its queries and the gateway by its
         // handshake.
         for (int row = LoopbackRow; row <= TargetRow; ++row)
             SetRow(n.grid, row, Cell::Failed);
         SetRow(n.grid, DhcpRow, Cell::NotApplicable);
         n.probes.pingsAllowed = false;
         n.probes.gatewayProbed = "198.18.1.1";
         n.probes.gatewayKnock = {KnockStatus::Answers, 80, 1};
     },
     std::nullopt,
     "This user may not send pings: allow them with sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" or give "
     "the program the capability cap_net_raw; the layers below were judged without pings",
     {{Layer::Loopback, State::NotApplicable}, {Layer::Target, State::NotApplicable}},
     {{Layer::Loopback, "not checked: pings are not allowed"}, {Layer::Address, "address in place"},
      {Layer::Dns1, "answers queries"}, {Layer::Gateway, "answers on the local network"},
      {Layer::Target, "not checked: pings are not allowed"}}},
};

// The lambda makes test filters and failure reports show the case's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Layers, DiagnoseCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Diagnose, ReportsTheHostEachLayerConcerns)
{
    Network n = Working();
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    const std::vector<std::string> hosts{"127.0.0.1",  "",           "198.18.1.143", "198.18.1.1",
                                         "198.18.1.2", "198.18.1.4", "198.18.1.2",   "srv.lab",
                                         "srv.lab",    "srv.lab",    "",             "srv.lab"};
    for (int i = 0; i < LayerCount; ++i)
        EXPECT_EQ(d.layers[static_cast<std::size_t>(i)].host, hosts[static_cast<std::size_t>(i)]);
}

TEST(Diagnose, ProbeAndPingWordsFollowWhatWasSeen)
{
    Network n = Working();
    SetRow(n.grid, Dns2Row, Cell::Failed);
    n.probes.dns2.status = DnsStatus::Refused;
    // The link is down as well, yet DNS 2 must keep what was seen of it, a failed ping and a
    // refused query: the judgement of a layer does not erase its evidence.
    n.probes.link = LinkStatus::Down;
    const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
    EXPECT_STREQ(PingName(Of(d, Layer::Dns2).ping), "failed");
    EXPECT_STREQ(ProbeName(Of(d, Layer::Dns2).probe), "refused");
    EXPECT_STREQ(ProbeName(Of(d, Layer::Link).probe), "silent");
    EXPECT_STREQ(PingName(Of(d, Layer::Dhcp).ping), "not-applicable");
    // Working() never knocks on the gateway, and that must read differently from a knock that
    // stayed silent.
    EXPECT_STREQ(ProbeName(Of(d, Layer::Gateway).probe), "not-run");
}

// A name that a local resolver answers may lead into the local network without any sign-in page.
TEST(Diagnose, ALocalNameLeadingIntoTheNetworkIsNoSignInPage)
{
    // Local are a name without a dot, names under .local and home.arpa, and names in the
    // computer's own domain, whatever their case and with or without the final dot.
    for (const auto& [target, domain] : std::vector<std::pair<std::string, std::string>>{
             {"printer", ""}, {"nas.local", ""}, {"router.home.arpa", ""}, {"srv.lab", "lab"}, {"SRV.Lab.", "lab"}}) {
        Network n = Working();
        WebWorks(n);
        n.facts.target = target;
        n.facts.domain = domain;
        n.probes.targetAddress = Ip("198.18.1.1");
        Checked(n, platform::HttpVerdict::Silent, -1);
        const Diagnosis d = Diagnose(n.facts, n.grid, n.probes);
        EXPECT_EQ(Of(d, Layer::Portal).state, State::NotApplicable) << target;
        EXPECT_NE(d.verdict, Layer::Portal) << target;
    }
    Network n = Working();
    WebWorks(n);
    // The domain has to match whole labels: "labx" merely begins like "lab", so the name counts as
    // a public one and the sign-in page is found.
    n.facts.target = "www.labx";
    n.facts.domain = "lab";
    n.probes.targetAddress = Ip("198.18.1.1");
    Checked(n, platform::HttpVerdict::Silent, -1);
    EXPECT_EQ(Diagnose(n.facts, n.grid, n.probes).verdict, Layer::Portal) << "a suffix is no domain";
}

// A path that carries up to `limit` bytes: bigger echoes are lost (a black hole) or reported too
// big, with the MTU named or not; the first echo of each size may be lost on the way.
struct Path {
    int limit;
    // Silent drops without a word, Reported says "too big" without a number, and Named gives the
    // limit along with it.
    enum Bigger { Silent, Reported, Named } bigger;
    bool firstLost = false;
    // Every size in the order sent, repeats included. The tests hand the Path over with std::ref
    // or inside a lambda that refers to it, since a copy would keep this record to itself.
    std::vector<int> sent = {};
    std::optional<EchoSeen> operator()(int bytes)
    {
        // Looked up before the size is recorded, or every echo would look like a repeat.
        const bool again = std::find(sent.begin(), sent.end(), bytes) != sent.end();
        sent.push_back(bytes);
        // Comes before the limit is considered, so the first echo of a size is lost whether or not
        // it would have fitted.
        if (firstLost && !again)
            return EchoSeen{EchoSeen::Lost, 0};
        if (bytes <= limit)
            return EchoSeen{EchoSeen::Passed, 0};
        if (bigger == Silent)
            return EchoSeen{EchoSeen::Lost, 0};
        // The second value is the MTU named by the report; 0 means that it named none.
        return EchoSeen{EchoSeen::TooBig, bigger == Named ? limit : 0};
    }
};

// The largest size that passes and the smallest that does not, with at most eight echoes after
// the one at the MTU; a lost size is sent twice before it counts, and only silence is a drop.
TEST(PathSearch, FindsTheLargestPacketThatPassesWithinItsEchoes)
{
    // Every kind of refusal, with and without first losses, at nine limits: 54 searches.
    for (const Path::Bigger bigger : {Path::Silent, Path::Reported, Path::Named})
        for (const bool firstLost : {false, true})
            for (const int limit : {1500, 1499, 1492, 1412, 1400, 1280, 1279, 900, 576}) {
                Path path{limit, bigger, firstLost};
                const PathSize found = SearchPathSize(1500, 0, std::ref(path));
                const std::string row = std::to_string(limit) + " " + std::to_string(int(bigger)) +
                                        (firstLost ? " first lost" : "");
                EXPECT_EQ(path.sent.front(), 1500) << row;
                EXPECT_LE(int(path.sent.size()), 1 + MaxSearchEchoes) << row;
                EXPECT_EQ(found.echoes, int(path.sent.size())) << row;
                EXPECT_LE(found.largest, limit) << row << ": never more than passed";
                // Nothing fails on a path that carries the full MTU. The checks below are about a
                // refused size, so they do not apply.
                if (limit == 1500) {
                    EXPECT_EQ(found.largest, 1500) << row;
                    EXPECT_EQ(found.failed, 0) << row;
                    continue;
                }
                EXPECT_GT(found.failed, limit) << row << ": never less than was refused";
                // A first echo that was merely lost must not mark the path as silent: its repeat
                // gets the report.
                EXPECT_EQ(found.silent, bigger == Path::Silent) << row;
                // A lost size is sent once more, then never again; the last may have run out of echoes.
                for (std::size_t i = 0; i + 1 < path.sent.size(); ++i) {
                    const int size = path.sent[i];
                    // Either the first echo of every size is lost, or this size is too big for a
                    // path that drops in silence. Both cost a second echo; any other answer
                    // settles the size at once.
                    const bool lost = firstLost || (bigger == Path::Silent && size > limit);
                    EXPECT_EQ(std::count(path.sent.begin(), path.sent.end(), size), lost ? 2 : 1) << row << " " << size;
                }
                if (bigger == Path::Named)
                    EXPECT_EQ(found.largest, limit) << row << ": the named MTU is tried next";
                // After 1,500 comes 1,280, which leaves seven echoes to halve the 220 bytes
                // between them: 220 / 128 is below 2, so the result is at most one byte short.
                // Below 1,280 the remaining range is wider, and up to ten bytes are allowed.
                if (bigger != Path::Silent && !firstLost)
                    EXPECT_GE(found.largest, limit >= 1280 ? limit - 1 : limit - 10) << row;
            }
}

TEST(PathSearch, TriesEthernetsSizeSecondOnJumboAdapters)
{
    Path path{1500, Path::Reported};
    const PathSize found = SearchPathSize(9000, 0, std::ref(path));
    // 9,000 is refused and 1,500 passes; then each step takes the middle, rounded down: (1,500 +
    // 9,000) / 2 = 5,250, then (1,500 + 5,250) / 2 = 3,375, and so on. 1,558 is the eighth echo
    // after the first, the last one allowed.
    EXPECT_EQ(path.sent, (std::vector<int>{9000, 1500, 5250, 3375, 2437, 1968, 1734, 1617, 1558}));
    EXPECT_EQ(found.largest, 1500);
    EXPECT_EQ(found.failed, 1558) << "out of echoes: the range it saw";
}

TEST(PathSearch, StopsWithWhatItFoundWhenAnEchoCannotGo)
{
    // An empty optional says that the echo could not be sent at all, which is not the same as a
    // lost one.
    EXPECT_EQ(SearchPathSize(1500, 0, [](int) { return std::optional<EchoSeen>(); }).mtu, 0)
        << "no engine: not measured";
    int left = 3;
    Path path{1300, Path::Silent};
    const PathSize found = SearchPathSize(1500, 0, [&](int bytes) -> std::optional<EchoSeen> {
        // Refuses exactly one call, the fourth. A search that went on after it would reach the
        // path again and show up in path.sent.
        if (left-- == 0)
            return std::nullopt;
        return path(bytes);
    });
    // 1,500 is lost twice before it counts as failed, 1,280 passes under the limit of 1,300, and
    // then no echo can go.
    EXPECT_EQ(path.sent, (std::vector<int>{1500, 1500, 1280}));
    // The echo that could not be sent is not counted.
    EXPECT_EQ(found.echoes, 3);
    EXPECT_EQ(found.largest, 1280);
    EXPECT_EQ(found.failed, 1500) << "1,281 to 1,499 never tried: no claim about them";
    EXPECT_TRUE(found.silent);
    // Only the first echo goes. It is lost, and its repeat cannot be sent, so 1,500 is neither
    // passed nor failed.
    left = 1;
    Path lossy{1500, Path::Silent, true};
    const PathSize once = SearchPathSize(1500, 0, [&](int bytes) -> std::optional<EchoSeen> {
        if (left-- == 0)
            return std::nullopt;
        return lossy(bytes);
    });
    EXPECT_EQ(once.largest, 0) << "one loss decides nothing";
    EXPECT_EQ(once.failed, 0);
    EXPECT_EQ(once.echoes, 1);
    // Every echo would pass here, so it is the starting size of 0 that ends the search.
    EXPECT_EQ(SearchPathSize(0, 0, [](int) { return EchoSeen{EchoSeen::Passed, 0}; }).mtu, 0) << "no MTU known";
}

TEST(PathSearch, WritesThousandsWithACommaWhateverTheLocale)
{
    EXPECT_EQ(Thousands(1412), "1,412");
    EXPECT_EQ(Thousands(576), "576");
    EXPECT_EQ(Thousands(65535), "65,535");
    // Needs a second comma, unlike the sizes above it.
    EXPECT_EQ(Thousands(1000000), "1,000,000");
}

TEST(IsName, TellsNamesFromDottedAddresses)
{
    EXPECT_TRUE(IsName("srv.lab"));
    // Starts like an address, but the last label is not a number.
    EXPECT_TRUE(IsName("10.0.0.1.lab"));
    EXPECT_FALSE(IsName("10.1")); // the resolver reads it as 10.0.0.1
    EXPECT_FALSE(IsName("10.0.0.1"));
    // An empty target is no name, so there is nothing to resolve.
    EXPECT_FALSE(IsName(""));
}

} // namespace
