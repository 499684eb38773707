/*
 * Turns the adapter's facts, the grid of ping results and the other probe results into one
 * judgement per layer, and picks one failed layer as the verdict. It works on results gathered
 * beforehand and sends nothing itself. Diagnose wraps the inputs in a shared Check, judges
 * loop-back, link and address first, and from these derives the reason, if there is one, why the
 * rest cannot be checked. The later layers read that reason, and some also take the finished
 * results of earlier layers, so the order of the calls matters. Each layer function walks an
 * if-else chain in which the first matching branch wins, so moving a branch changes the judgement.
 * Headline then sums up the layers in one sentence.
 */
#include "diagnosis/diagnosis.h"

#include "platform/probes/http_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace diagnosis {

namespace {

using platform::DnsStatus;
using platform::KnockStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;

// Cells that are neither Replied nor Failed are counted in neither field, so two zeros mean that
// the row was not tested.
struct RowPings {
    int replied = 0;
    int failed = 0;
    // One reply outweighs the losses: 2 replied and 1 failed gives Replied, 0 and 3 gives Failed,
    // 0 and 0 gives NotApplicable. The loss itself shows up in the layer's state, not here.
    PingSummary summary() const
    {
        return replied > 0 ? PingSummary::Replied : failed > 0 ? PingSummary::Failed : PingSummary::NotApplicable;
    }
    // Untested cells do not count against the row: one reply and two untested cells still satisfy
    // this. A row without any tested cell satisfies neither this nor noneReplied.
    bool allReplied() const { return replied > 0 && failed == 0; }
    bool noneReplied() const { return replied == 0 && failed > 0; }
};

// The row must be a valid index into the grid; it is not checked here.
RowPings Count(const Grid& grid, int row)
{
    RowPings pings;
    for (Cell cell : grid[static_cast<std::size_t>(row)]) {
        pings.replied += cell == Cell::Replied ? 1 : 0;
        pings.failed += cell == Cell::Failed ? 1 : 0;
    }
    return pings;
}

// Everything a layer needs besides its own row: the facts, the probes, and why the layers that
// depend on the link and the address could not be checked.
struct Check {
    // These are references, so a Check must not outlive the arguments and the local grid of
    // Diagnose that it points to.
    const Facts& facts;
    const Grid& grid;
    const Probes& probes;
    // Diagnose fills this in after the address has been judged, so the first three layers run
    // while it is still empty and must not rely on it.
    std::string blocked; // "the cable is out" ...; "" when the path to the network stands
    // A bound of 0 or less falls back to the default, so the gateway, DNS and DHCP layers have a
    // limit even when none is set. Target passes facts.slowMs directly instead, where 0 means no
    // bound.
    int localSlowMs() const { return facts.slowMs > 0 ? facts.slowMs : DefaultLocalSlowMs; }
    int slowest(int row) const { return probes.slowestMs[static_cast<std::size_t>(row)]; }
};

// Sets the identity of the result only; the state and the texts come from a later Set, directly or
// through NotChecked or ByPings.
LayerResult Begin(Layer layer, std::string host)
{
    LayerResult r;
    r.layer = layer;
    r.host = std::move(host);
    return r;
}

// Overwrites all three fields, so leaving out the headline clears it. The overall headline shows a
// failed layer's headline on its own but joins degraded ones after "Everything works; ", which is
// why failed layers pass full sentences and degraded ones pass fragments.
void Set(LayerResult& r, State state, std::string text, std::string headline = {})
{
    r.state = state;
    r.text = std::move(text);
    r.headline = std::move(headline);
}

std::string Ms(int ms) { return std::to_string(ms) + " ms"; }

// How a remark in the headline names a layer.
std::string Subject(Layer layer)
{
    switch (layer) {
    case Layer::Loopback: return "the loop-back";
    case Layer::Address: return "this computer's address";
    case Layer::Gateway: return "the gateway";
    case Layer::Dhcp: return "the DHCP server";
    case Layer::Target: return "the target";
    default: return LayerTitle(layer);
    }
}

// A test with a side effect: when the path is blocked it also writes the result, for example "not
// checked: the cable is out". Callers use it as a branch with an empty body, and its place in
// their chain decides which judgements still hold on a blocked path: those before it do, those
// after it are skipped.
bool NotChecked(LayerResult& r, const Check& c)
{
    if (c.blocked.empty())
        return false;
    Set(r, State::NotApplicable, "not checked: " + c.blocked);
    return true;
}

// A layer judged by its pings; `missing` says what a layer without any reply means. Replies
// slower than `slowMs` (0: no bound) make it degraded.
void ByPings(LayerResult& r, const RowPings& pings, int slowestMs, int slowMs, const char* ok, const char* missing,
             const std::string& missingHeadline)
{
    // The summary and the time are stored whatever branch follows, so this replaces an rttMs that
    // the caller set before.
    r.ping = pings.summary();
    r.rttMs = slowestMs;
    const std::string subject = Subject(r.layer);
    // The slow case must come before the plain all-replied case, which would also match it. With a
    // bound of 100 ms, a slowest reply of 140 ms is Degraded, and one of exactly 100 ms is Ok.
    // With 2 replies and 1 loss the loss is reported and the time plays no part in the state.
    if (pings.allReplied() && slowMs > 0 && slowestMs > slowMs)
        Set(r, State::Degraded, "replies in " + Ms(slowestMs), subject + " replies in " + Ms(slowestMs));
    else if (pings.allReplied())
        Set(r, State::Ok, ok);
    else if (pings.replied > 0)
        Set(r, State::Degraded, "some pings were lost", "some pings to " + subject + " were lost");
    else if (pings.failed > 0)
        Set(r, State::Failed, missing, missingHeadline);
    else
        Set(r, State::NotApplicable, "not tested");
}

// The comparison is by text, so both spellings of the zero address must be listed; an empty string
// counts as no address too.
bool NoAddress(const std::string& ip)
{
    return ip.empty() || ip == "0.0.0.0" || ip == "000.000.000.000";
}

std::string Dotted(platform::IPAddr address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

// Traffic to the target leaves by an interface other than the adapter shown.
bool OtherPath(const Check& c)
{
    // Needs positive evidence: with no adapter chosen, no route found or an unnamed interface the
    // answer is false, and the layers are judged as if the traffic used the adapter shown.
    const platform::Route& route = c.probes.route;
    return c.facts.adapterChosen && route.found && !route.interfaceName.empty() &&
           route.interfaceName != c.facts.adapter;
}

LayerResult Loopback(const Check& c)
{
    // The bound of 0 switches off the slowness test, so this layer is degraded by lost pings
    // alone.
    LayerResult r = Begin(Layer::Loopback, "127.0.0.1");
    ByPings(r, Count(c.grid, LoopbackRow), c.slowest(LoopbackRow), 0, "this computer's network stack answers",
            "this computer's own network stack does not answer",
            "This computer's own network stack does not answer on 127.0.0.1");
    return r;
}

LayerResult Link(const Check& c)
{
    LayerResult r = Begin(Layer::Link, "");
    const LinkStatus link = c.probes.link;
    // The probe field is shared by all layers, so the link state is mapped onto the DNS scale: a
    // link that is down or off becomes Silent, and an unread state becomes Unknown.
    r.probe = link == LinkStatus::Up                               ? DnsStatus::Answers
              : link == LinkStatus::Down || link == LinkStatus::Off ? DnsStatus::Silent
                                                                     : DnsStatus::Unknown;
    // A missing adapter comes first because the link state means nothing without one.
    if (!c.facts.adapterChosen)
        Set(r, State::Failed, "no network adapter", "No network adapter");
    else if (link == LinkStatus::Up)
        Set(r, State::Ok, "connected");
    else if (link == LinkStatus::Down)
        Set(r, State::Failed, "cable unplugged or Wi-Fi not connected",
            "No connection: cable unplugged or Wi-Fi not connected");
    else if (link == LinkStatus::Off)
        Set(r, State::Failed, "the adapter is switched off", "The network adapter is switched off");
    else
        Set(r, State::NotApplicable, "link state not known");
    return r;
}

LayerResult Address(const Check& c)
{
    const Facts& facts = c.facts;
    LayerResult r = Begin(Layer::Address, facts.localIp);
    // Lost pings to the own address only degrade this layer, while a missing or self-assigned
    // address fails it. The difference matters beyond this layer: Blocked looks for Failed, so a
    // silent but present address still lets the later layers be checked. A row without tested
    // pings leaves the address Ok.
    const RowPings pings = Count(c.grid, LocalIpRow);
    r.ping = pings.summary();
    r.rttMs = c.slowest(LocalIpRow);
    // Without DHCP the same lack of an address is worded as a setting of the adapter and not as a
    // server that gave nothing.
    const char* noAddress = facts.dhcpEnabled ? "no address from DHCP" : "no IPv4 address";
    if (!facts.adapterChosen)
        Set(r, State::NotApplicable, "not checked: no network adapter");
    else if (NoAddress(facts.localIp))
        Set(r, State::Failed, noAddress, facts.dhcpEnabled ? "No address from DHCP" : "The adapter has no IPv4 address");
    else if (facts.localIp.rfind("169.254.", 0) == 0)
        Set(r, State::Failed, "no address from DHCP, only a self-assigned one",
            "No address from DHCP: only a self-assigned 169.254.x.x address");
    else if (facts.dhcpEnabled && facts.lease == LeaseTime::Expired)
        Set(r, State::Degraded, "the DHCP lease has expired", "the DHCP lease has expired");
    else if (pings.noneReplied())
        Set(r, State::Degraded, "set, but does not answer ping", "this computer's address does not answer ping");
    else if (pings.failed > 0)
        Set(r, State::Degraded, "some pings were lost", "some pings to this computer's address were lost");
    else
        Set(r, State::Ok, "address in place");
    return r;
}

// Whether traffic that leaves through `gateway` was answered beyond it in this check.
bool AnsweredBeyond(const Check& c, const std::string& gateway)
{
    const platform::Route& route = c.probes.route;
    if (route.found && Dotted(route.gateway) != gateway)
        return false; // the target is reached another way, or on the local network
    // Either kind of answer is enough: a target that ignores ping but answers the TCP handshake
    // still proves that the gateway forwards.
    return Count(c.grid, TargetRow).replied > 0 || c.probes.targetKnock.status == KnockStatus::Answers;
}

// A sign of life that this check itself caused: an answer to its TCP handshake, a DNS answer
// from the gateway's own address, or a neighbour entry the kernel confirmed since the check began.
bool FreshSign(const Check& c, const std::string& gateway)
{
    // The handshake and neighbour results belong to the address in gatewayProbed, so both are
    // compared with it first; otherwise one gateway could be credited with another's answer.
    const Probes& p = c.probes;
    if (p.gatewayProbed == gateway && p.gatewayKnock.status == KnockStatus::Answers)
        return true;
    // A rejection counts as life as well: the server refuses to resolve, but it did reply.
    const auto dnsAnswered = [](const platform::DnsAnswer& a) {
        return a.status == DnsStatus::Answers || a.status == DnsStatus::Rejects;
    };
    if ((gateway == c.facts.dns1 && dnsAnswered(p.dns1)) || (gateway == c.facts.dns2 && dnsAnswered(p.dns2)))
        return true;
    // The entry must carry a confirmation time before that is dereferenced, and a negative check
    // age rules the entry out. With a check 4000 ms old, an entry confirmed 1500 ms ago was
    // confirmed during the check and counts; one confirmed 9000 ms ago is older than the check and
    // does not.
    return p.gatewayProbed == gateway && p.gateway.status == NeighbourStatus::Resolved && p.gateway.confirmedAgoMs &&
           p.checkAgeMs >= 0 && *p.gateway.confirmedAgoMs <= p.checkAgeMs;
}

LayerResult Gateway(const Check& c)
{
    // Two questions are kept apart here: whether the target's traffic leaves by another interface,
    // and whether that way also has a gateway other than the configured one. The first can hold
    // without the second, for example when the target is directly connected there; then the
    // configured gateway is still the one judged.
    const bool otherPath = OtherPath(c);
    const std::string routed = c.probes.route.found ? Dotted(c.probes.route.gateway) : std::string();
    // The target's own gateway when its traffic takes another way; no pings went there.
    const bool pathGateway = otherPath && c.probes.route.gateway != 0 && routed != c.facts.gateway;
    // From here on every test must use this local address, since it may differ from facts.gateway.
    const std::string gateway = pathGateway ? routed : c.facts.gateway;
    LayerResult r = Begin(Layer::Gateway, gateway);
    // The gateway row belongs to the configured gateway, so its losses must not be charged to the
    // other one. Empty counts send that case to the branches for a gateway that was not pinged,
    // and the time below becomes -1.
    const RowPings pings = pathGateway ? RowPings{} : Count(c.grid, GatewayRow);
    r.ping = pings.summary();
    r.rttMs = pathGateway ? -1 : c.slowest(GatewayRow);
    const bool fresh = FreshSign(c, gateway);
    // Unknown unless the probe went to this very gateway, even if a DNS answer from it already
    // counted as a fresh sign.
    r.probe = gateway.empty() || c.probes.gatewayProbed != gateway ? DnsStatus::Unknown
              : fresh                                              ? DnsStatus::Answers
                                                                   : DnsStatus::Silent;
    const std::string via = otherPath ? " (traffic to the target leaves through " + c.probes.route.interfaceName + ")" : "";
    // When traffic takes another way, the failure headline has to name that interface, because the
    // gateway at fault may not be the one shown for the adapter.
    const std::string leaves =
        otherPath ? "Traffic to the target leaves through " + c.probes.route.interfaceName + ", whose gateway" : "The gateway";
    // A blocked adapter is ignored when the target's traffic does not use it. The evidence then
    // runs from strong to weak: ping replies, traffic answered beyond the gateway, a fresh sign on
    // the local network, nothing. With 3 lost pings and a target that replied through it, the
    // gateway is Degraded; with no ping tried and the same reply it is Ok. ByPings gets empty
    // failure texts because it is called here only with at least one reply.
    if (!otherPath && NotChecked(r, c)) {
    } else if (gateway.empty() && !otherPath)
        Set(r, State::Failed, "no default gateway", "No default gateway: only the local network can be reached");
    else if (pings.allReplied() || pings.replied > 0)
        ByPings(r, pings, r.rttMs, c.localSlowMs(), "answers", "", "");
    else if (AnsweredBeyond(c, gateway) && pings.failed == 0)
        Set(r, State::Ok, "routes traffic" + via); // no ping went there
    else if (AnsweredBeyond(c, gateway))
        Set(r, State::Degraded, "routes traffic, ignores ping" + via, "the gateway ignores ping but routes traffic");
    else if (fresh && pings.failed == 0)
        Set(r, State::Ok, "answers on the local network" + via);
    else if (fresh)
        Set(r, State::Degraded, "answers on the local network, ignores ping" + via,
            "the gateway ignores ping but answers on the local network");
    else if (pings.failed > 0 || pathGateway || !c.probes.pingsAllowed)
        Set(r, State::Failed, "gives no sign of life" + via, leaves + " gives no sign of life");
    else
        Set(r, State::NotApplicable, "tested in an earlier row");
    return r;
}

LayerResult Dns(const Check& c, Layer layer, const std::string& server, int row, const platform::DnsAnswer& answer)
{
    LayerResult r = Begin(layer, server);
    const RowPings pings = Count(c.grid, row);
    r.ping = pings.summary();
    // The query result decides this layer, and pings mostly add a remark. The time stored is that
    // of the DNS answer; only the last branch, for a server that was not queried, replaces it with
    // the slowest ping.
    r.probe = answer.status;
    r.rcode = answer.rcode;
    r.rttMs = answer.rttMs;
    const std::string title = LayerTitle(layer);
    const int slow = c.localSlowMs();
    // The missing first server is tested before the blocked path, so this setting error is
    // reported even with the cable out. A missing second server is normal and stays NotApplicable.
    if (server.empty() && layer == Layer::Dns1)
        Set(r, State::Failed, "no DNS server configured", "No DNS server configured");
    else if (server.empty())
        Set(r, State::NotApplicable, "no second DNS server");
    else if (NotChecked(r, c)) {
    }
    else if (answer.status == DnsStatus::Answers && answer.rttMs > slow)
        Set(r, State::Degraded, "answers queries in " + Ms(answer.rttMs), title + " answers queries in " + Ms(answer.rttMs));
    else if (answer.status == DnsStatus::Answers && pings.noneReplied())
        Set(r, State::Degraded, "answers queries, ignores ping", title + " ignores ping but answers queries");
    else if (answer.status == DnsStatus::Answers)
        Set(r, State::Ok, "answers queries");
    else if (answer.status == DnsStatus::Rejects) {
        // A server that rejects did send a DNS reply, so there is a code to show; the Refused case
        // further down had nothing listening on the port and has none.
        const std::string code = "(" + RcodeName(answer.rcode) + ")";
        Set(r, State::Failed, "refuses to resolve names " + code, title + " refuses to resolve names " + code);
    } else if (answer.status == DnsStatus::Silent)
        Set(r, State::Failed, "does not answer DNS queries", title + " does not answer DNS queries");
    else if (answer.status == DnsStatus::Refused)
        Set(r, State::Failed, "refuses DNS queries: nothing listens on port 53",
            title + " refuses DNS queries: nothing listens on port 53");
    else
        ByPings(r, pings, c.slowest(row), slow, "answers ping, not queried", "does not answer ping, not queried",
                title + " does not answer");
    return r;
}

LayerResult Dhcp(const Check& c)
{
    const Facts& facts = c.facts;
    LayerResult r = Begin(Layer::Dhcp, facts.dhcpServer);
    // Lost pings cannot fail this layer: a row without replies is caught as Degraded before
    // ByPings is reached, which is why its failure texts are empty there.
    const RowPings pings = Count(c.grid, DhcpRow);
    r.ping = pings.summary();
    // The facts about the lease come before the blocked path, so an expired lease or a missing
    // server is reported even when nothing can be sent.
    if (!facts.adapterChosen)
        Set(r, State::NotApplicable, "not checked: no network adapter");
    else if (!facts.dhcpEnabled)
        Set(r, State::NotApplicable, "address set by hand");
    else if (facts.lease == LeaseTime::Expired) {
        // Each part brings its own leading space, so the sentence stays whole when one is unknown:
        // with neither it reads "the lease expired", and with only a time such as 14:05 it reads
        // "the lease expired at 14:05".
        const std::string from = facts.dhcpServer.empty() ? "" : " from " + facts.dhcpServer;
        const std::string when = facts.leaseExpiredAt.empty() ? "" : " at " + facts.leaseExpiredAt;
        Set(r, State::Failed, "the lease" + from + " expired" + when,
            "The lease" + from + " expired" + when + "; the address may stop working");
    } else if (facts.dhcpServer.empty())
        Set(r, State::Failed, "no DHCP server gave a lease", "No DHCP lease: no DHCP server gave one");
    else if (NotChecked(r, c)) {
    }
    else if (pings.noneReplied())
        Set(r, State::Degraded, "ignores ping; the lease is valid", "the DHCP server ignores ping");
    else if (pings.summary() == PingSummary::NotApplicable && facts.lease == LeaseTime::Valid)
        Set(r, State::Ok, "lease valid"); // the server's row was tested above, or pings could not go
    else
        ByPings(r, pings, c.slowest(DhcpRow), c.localSlowMs(), "lease valid", "", "");
    return r;
}

LayerResult Name(const Check& c)
{
    const Facts& facts = c.facts;
    const bool name = IsName(facts.target);
    const NameStatus probe = c.probes.name;
    // A target given as an address leaves the host empty, as there is no name to show for this
    // layer.
    LayerResult r = Begin(Layer::Name, name ? facts.target : "");
    // "No such name" counts as Answers here, because a server did reply; the layer itself still
    // fails on it.
    r.probe = probe == NameStatus::Resolves || probe == NameStatus::NoSuchName ? DnsStatus::Answers
              : probe == NameStatus::NoAnswer                                  ? DnsStatus::Silent
                                                                               : DnsStatus::Unknown;
    // Proof that the name resolved is accepted before the blocked path is considered, so a reply
    // already in the grid is not hidden by it.
    if (!name)
        Set(r, State::NotApplicable, facts.target.empty() ? "no target" : "the target is an address");
    else if (Count(c.grid, TargetRow).replied > 0 || probe == NameStatus::Resolves)
        Set(r, State::Ok, "resolves"); // a reply means the worker resolved it
    else if (NotChecked(r, c)) {
    }
    else if (probe == NameStatus::NoSuchName)
        Set(r, State::Failed, "no such name", "The target's name does not exist: no such name");
    else if (probe == NameStatus::NoAnswer)
        Set(r, State::Failed, "no DNS server answered", "The target's name was not resolved: no DNS server answered");
    else
        Set(r, State::NotApplicable, "not looked up");
    return r;
}

// Takes the finished results of the gateway and name layers, because a silent target is blamed on
// the nearest known cause.
LayerResult Target(const Check& c, const LayerResult& gateway, const LayerResult& name)
{
    const Facts& facts = c.facts;
    LayerResult r = Begin(Layer::Target, facts.target);
    const RowPings pings = Count(c.grid, TargetRow);
    r.ping = pings.summary();
    r.rttMs = c.slowest(TargetRow);
    const platform::Knock& knock = c.probes.targetKnock;
    // Degraded counts as working: a gateway that ignores ping but forwards traffic must not take
    // the blame for the target.
    const bool gatewayWorks = gateway.state == State::Ok || gateway.state == State::Degraded;
    // A route with gateway 0 reaches the target directly. Without a known route this is false, so
    // a silent target behind a working gateway is then placed beyond the network.
    const bool onLink = c.probes.route.found && c.probes.route.gateway == 0;
    // Replies and a TCP answer are accepted before the blocked path, which in turn is ignored when
    // traffic leaves by another interface. Among the failures the name comes first: a lost ping
    // with an unresolved name is blamed on the name, even if the gateway works. Only then does a
    // working gateway move the fault beyond the network, and a directly reached target gets the
    // plain "no reply".
    if (facts.target.empty())
        Set(r, State::NotApplicable, "no target");
    else if (pings.replied > 0)
        ByPings(r, pings, r.rttMs, facts.slowMs, "replies", "", "");
    else if (knock.status == KnockStatus::Answers) {
        // No ping came back in this branch, so the handshake time takes the place of the ping
        // time.
        r.rttMs = knock.rttMs;
        Set(r, State::Degraded, "answers on the web port, ignores ping",
            "the target answers on the web port but ignores ping");
    } else if (!OtherPath(c) && NotChecked(r, c)) {
    }
    else if (pings.failed > 0 && name.state == State::Failed)
        Set(r, State::Failed, "no reply: its name does not resolve", "The target does not reply: its name does not resolve");
    else if (pings.failed > 0 && gatewayWorks && !onLink)
        Set(r, State::Failed, "no reply: the problem is beyond your network",
            "The target does not reply: the problem is beyond your network");
    else if (pings.failed > 0)
        Set(r, State::Failed, "no reply", "The target does not reply");
    else if (!c.probes.pingsAllowed)
        Set(r, State::NotApplicable, "not checked: pings are not allowed");
    else
        Set(r, State::NotApplicable, "tested in an earlier row");
    return r;
}

// A name that only a local resolver knows: one label, a suffix kept for private networks, or the
// resolver's own domain. Such a name may well lead to an address of the local network.
bool LocalName(std::string name, std::string domain)
{
    // Both strings are taken by value because they are lowered in place for a comparison without
    // regard to case. The unsigned char parameter is needed, since tolower is undefined for
    // negative values other than EOF.
    std::transform(domain.begin(), domain.end(), domain.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    // A closing dot marks a fully qualified name; left in place it would defeat the suffix tests
    // and make a single label look like two.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.find('.') == std::string::npos)
        return true;
    static const char* const suffixes[] = {".local", ".lan", ".home", ".home.arpa", ".internal", ".localdomain",
                                           ".intranet", ".corp", ".private"};
    // The dot before the domain is checked so that only whole labels match. With domain
    // "dept.uni", "nas.dept.uni" has 12 characters against 8 and a dot at index 3, so it is local;
    // "subdept.uni" ends in the same text but has "b" at index 2, so it is not. The size test
    // comes first and keeps the subtractions from wrapping below zero.
    if (!domain.empty() && (name == domain || (name.size() > domain.size() + 1 &&
                                               name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
                                               name[name.size() - domain.size() - 1] == '.')))
        return true;
    // These suffixes carry their own leading dot, so no separate label test is needed. The strict
    // size comparison demands at least one character before the suffix.
    return std::any_of(std::begin(suffixes), std::end(suffixes), [&](const char* suffix) {
        const std::string tail = suffix;
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    });
}

// The host part of the check's address, as the lines show it.
std::string CheckHost(const std::string& address)
{
    // An address that cannot be parsed is shown whole, so the line still says what was set.
    const auto parsed = platform::ParseHttpAddress(address);
    return parsed ? parsed->host : address;
}

// NetworkManager's state counts only when its own check ran.
bool NetworkManagerChecked(const Probes& p) { return p.connectivity.asked && p.connectivity.checking; }

bool CheckPasses(const Probes& p)
{
    // Either check is enough on its own, even if the other one failed or did not run.
    return (NetworkManagerChecked(p) && p.connectivity.state == platform::Connectivity::Full) ||
           p.http.verdict == platform::HttpVerdict::Expected;
}

// NetworkManager checked and found no way out, or the preference's address gave no answer.
bool CheckFails(const Probes& p)
{
    // Not the opposite of CheckPasses: a redirected check neither passes nor fails, as it did get
    // an answer. Both can also be true at once, when NetworkManager reports Full and the
    // preference's address stays silent, so callers must choose which to test first.
    const bool networkManager = NetworkManagerChecked(p) &&
                                (p.connectivity.state == platform::Connectivity::None ||
                                 p.connectivity.state == platform::Connectivity::Limited);
    return networkManager || p.http.verdict == platform::HttpVerdict::Silent;
}

// Where the target's looked-up name leads, when this computer's own network holds that address:
// the gateway, this computer, or a host of a directly connected network. "" when it leads beyond.
std::string LeadsInside(const Check& c)
{
    const Probes& p = c.probes;
    // A target typed as an address involves no resolver, and a looked-up address of 0 means there
    // is none to judge.
    if (!IsName(c.facts.target) || p.targetAddress == 0)
        return {};
    const std::string address = Dotted(p.targetAddress);
    const platform::Route& route = p.route;
    // The route must leave by the adapter shown; a direct route over another interface does not
    // make the address part of this network.
    const bool onLink = c.facts.adapterChosen && route.found && route.gateway == 0 &&
                        route.interfaceName == c.facts.adapter;
    // The conditional covers the whole chain of alternatives, so any one of the three returns the
    // address.
    return address == c.facts.gateway || address == c.facts.localIp || onLink ? address : std::string();
}

// Whether a connectivity check ran: NetworkManager's own, or the preference's address asked.
bool CheckRan(const Probes& p)
{
    // An Unknown verdict stands for an address that was not asked; silence is a result and counts
    // as having run.
    return NetworkManagerChecked(p) || p.http.verdict != platform::HttpVerdict::Unknown;
}

// A connectivity check's proof that a sign-in page intercepts; "" when none saw one.
std::string PortalSign(const Check& c)
{
    const Probes& p = c.probes;
    // The place and the HTTP code are left out when unknown, so the sentence reads on without
    // them; with status 302, for example, it ends in " (HTTP 302)".
    const std::string at = p.checkAddress.empty() ? "" : " at " + CheckHost(p.checkAddress);
    const std::string code = p.http.status > 0 ? " (HTTP " + std::to_string(p.http.status) + ")" : "";
    // NetworkManager's finding is taken first; the two HTTP signs are used when it did not check
    // or saw no portal.
    if (NetworkManagerChecked(p) && p.connectivity.state == platform::Connectivity::Portal)
        return "NetworkManager's connectivity check found one";
    if (p.http.verdict == platform::HttpVerdict::Redirect)
        return "the connectivity check" + at + " is redirected" + code;
    if (p.http.verdict == platform::HttpVerdict::Other)
        return "the connectivity check" + at + " got another page" + code;
    return {};
}

// A public name that leads into the local network: what a sign-in page's resolver does. "" when
// the name says nothing.
std::string NameHint(const Check& c)
{
    // A name meant for the local network may rightly lead inside, so LocalName has to rule those
    // out before the address counts as a sign.
    const std::string inside = LeadsInside(c);
    if (inside.empty() || LocalName(c.facts.target, c.facts.domain))
        return {};
    return "the name " + c.facts.target + " leads to " + inside + " on the local network";
}

LayerResult Portal(const Check& c)
{
    LayerResult r = Begin(Layer::Portal, c.probes.checkAddress);
    const Probes& p = c.probes;
    // The two differ in weight: a sign comes from a connectivity check and decides at once, while
    // a hint is drawn from the name alone and gives way to a passing check. That is why the
    // passing check is tested between them.
    const std::string sign = PortalSign(c), hint = NameHint(c);
    // Silent reflects the preference's address alone: if that gave no answer the probe is Silent,
    // even when NetworkManager's own check ran.
    r.probe = CheckRan(p) ? (p.http.verdict == platform::HttpVerdict::Silent ? DnsStatus::Silent : DnsStatus::Answers)
                          : DnsStatus::Unknown;
    if (NotChecked(r, c)) {
    } else if (!sign.empty())
        Set(r, State::Failed, "a sign-in page intercepts: " + sign,
            "A sign-in page (captive portal) intercepts the connection: open a web browser to sign in");
    else if (CheckPasses(p))
        Set(r, State::Ok, "none: the connectivity check passes");
    // A public name answered with an address inside is what a sign-in page's resolver does to every
    // name; the names a network keeps for itself (LocalName) do not count, and a passing check wins.
    else if (!hint.empty())
        Set(r, State::Failed,
            "a sign-in page intercepts: " + hint + (CheckRan(p) ? " and the connectivity check does not pass" : ""),
            "A sign-in page (captive portal) intercepts the connection: open a web browser to sign in");
    else if (CheckRan(p))
        Set(r, State::NotApplicable, "not judged: the connectivity check does not pass");
    else
        Set(r, State::NotApplicable, "not checked: no connectivity check is set");
    return r;
}

// Needs the finished portal result, so Diagnose must judge Portal before this layer although it
// has the higher index.
LayerResult Web(const Check& c, const LayerResult& target, const LayerResult& name, const LayerResult& portal)
{
    const Facts& facts = c.facts;
    LayerResult r = Begin(Layer::Web, facts.target);
    const Probes& p = c.probes;
    const platform::Knock& knock = p.webKnock;
    // A reset is an answer from the host that nothing listens on the port, so it becomes Refused
    // and its time is still kept below.
    r.probe = knock.status == KnockStatus::Answers ? (knock.reset ? DnsStatus::Refused : DnsStatus::Answers)
              : knock.status == KnockStatus::Silent ? DnsStatus::Silent
                                                    : DnsStatus::Unknown;
    r.rttMs = knock.status == KnockStatus::Answers ? knock.rttMs : -1;
    // Both may be true together. With port 443 open the failing check is tested first and degrades
    // the layer; in the other cases a passing check wins.
    const bool passes = CheckPasses(p), fails = CheckFails(p);
    const std::string check = p.checkAddress.empty() ? "the connectivity check"
                                                     : "the connectivity check at " + CheckHost(p.checkAddress);
    // A sign-in page is considered before the port, as an intercepted connection says little of
    // the target. After that the port and the check are weighed together: an open port with a
    // failing check is Degraded; a reset is Ok with a passing check and otherwise not judged;
    // silence is Degraded with a passing check and Failed without one.
    if (facts.target.empty())
        Set(r, State::NotApplicable, "no target");
    else if (NotChecked(r, c)) {
    } else if (portal.state == State::Failed)
        Set(r, State::NotApplicable, "not checked: a sign-in page intercepts the connection");
    else if (knock.status == KnockStatus::Unknown && name.state == State::Failed)
        Set(r, State::NotApplicable, "not checked: the target's name does not resolve");
    else if (knock.status == KnockStatus::Unknown)
        Set(r, State::NotApplicable, "not tried");
    else if (knock.status == KnockStatus::Answers && !knock.reset && fails)
        Set(r, State::Degraded, "port 443 answers; " + check + " does not", check + " does not pass");
    else if (knock.status == KnockStatus::Answers && !knock.reset)
        Set(r, State::Ok, passes ? "port 443 answers; the connectivity check passes" : "port 443 answers");
    else if (knock.reset && passes)
        Set(r, State::Ok, "the connectivity check passes; nothing listens on port 443 of the target");
    else if (knock.reset) // a host that is no web server says nothing of the web
        Set(r, State::NotApplicable, "not judged: nothing listens on port 443 of the target");
    else if (passes)
        Set(r, State::Degraded, "port 443 does not answer; the connectivity check passes",
            "the target's web port (443) does not answer");
    else if (target.state == State::Failed)
        Set(r, State::Failed, "port 443 does not answer either", "Pages do not load: the target does not answer");
    else
        Set(r, State::Failed, "port 443 does not answer" + std::string(fails ? "; nor does " + check : ""),
            "Pages do not load: the target's web port (443) does not answer");
    return r;
}

// The drop nearest to this computer is the one that counts: beyond it nothing bigger passes.
LayerResult Mtu(const Check& c)
{
    LayerResult r = Begin(Layer::Mtu, c.facts.target);
    const PathSize& gateway = c.probes.gatewayPath;
    const PathSize& target = c.probes.targetPath;
    // Only a silent loss is a fault: a size reported too big is path MTU discovery at work.
    const auto drops = [](const PathSize& path) { return path.largest > 0 && path.failed > 0 && path.silent; };
    // A reported size ends as Ok, since the sender learns of the limit and can send smaller
    // packets.
    const auto reported = [](const PathSize& path) { return path.largest > 0 && path.failed > 0 && !path.silent; };
    // The search is complete when the largest size that passed and the size that failed are
    // neighbours, such as 1400 and 1401. With 1400 and 1440 the limit lies somewhere between, so
    // the text gives both numbers.
    const auto converged = [](const PathSize& path) { return path.failed == path.largest + 1; };
    // A search that stopped early says the range it saw, no more.
    const auto dropped = [&](const PathSize& path, const char* to) {
        return (converged(path) ? "packets over " + Thousands(path.largest) + " bytes are dropped"
                                : "packets of " + Thousands(path.failed) + " bytes are dropped (" +
                                      Thousands(path.largest) + " pass)") +
               " on the way to " + to + ": pages may hang (MTU)";
    };
    // If the gateway reported nothing this falls back to the target, which may not have reported
    // anything either; the branch below therefore tests the chosen one again.
    const PathSize& reporting = reported(gateway) ? gateway : target;
    if (NotChecked(r, c)) {
    } else if (!c.probes.pingsAllowed)
        Set(r, State::NotApplicable, "not checked: pings are not allowed");
    else if (drops(gateway)) {
        // The loss lies on the way to the gateway, so the result names it instead of the target
        // set at the start.
        r.host = c.facts.gateway;
        r.largestPacket = gateway.largest;
        Set(r, State::Degraded, dropped(gateway, "the gateway"), dropped(gateway, "the gateway"));
    } else if (drops(target)) {
        r.largestPacket = target.largest;
        Set(r, State::Degraded, dropped(target, "the target"), dropped(target, "the target"));
    } else if (reported(reporting)) {
        // Comparing addresses tells which of the two paths the reference is bound to; comparing
        // values could confuse two equal results.
        if (&reporting == &gateway)
            r.host = c.facts.gateway;
        r.largestPacket = reporting.largest;
        Set(r, State::Ok,
            converged(reporting)
                ? "path MTU " + Thousands(reporting.largest) + " bytes: bigger packets are reported too big"
                : "packets of " + Thousands(reporting.failed) + " bytes are reported too big, " +
                      Thousands(reporting.largest) + " pass");
    } else if (target.mtu > 0 && target.largest == target.mtu) {
        r.largestPacket = target.largest;
        Set(r, State::Ok, "packets of " + Thousands(target.mtu) + " bytes pass");
    } else if (target.mtu > 0)
        Set(r, State::NotApplicable, "not measured: no big echo came back in time");
    else
        Set(r, State::NotApplicable, "not measured: the gateway and the target must both answer ping");
    // Derived from what the branches stored, so it has to follow them. No branch of this layer
    // gives Failed, so packet size can add a remark but not become the verdict.
    r.probe = r.largestPacket > 0 ? DnsStatus::Answers : DnsStatus::Unknown;
    return r;
}

// Reads the verdict, the layers and the ping permission, so it must be called once all of them are
// final. Denied pings come first, even before a failed layer, because they affect how far the
// other judgements can be relied on.
std::string Headline(const Diagnosis& d)
{
    if (d.pingsDenied)
        return "This user may not send pings: allow them with sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" "
               "or give the program the capability cap_net_raw; the layers below were judged without pings";
    if (d.verdict)
        return d.layers[static_cast<std::size_t>(*d.verdict)].headline;
    // Reached when no verdict was set. Remarks follow in the order of the layers, as in
    // "Everything works; the gateway ignores ping but routes traffic".
    std::string headline = "Everything works";
    for (const LayerResult& r : d.layers)
        if (r.state == State::Degraded)
            headline += "; " + r.headline;
    return headline;
}

// Pings that never left say nothing about a layer: those cells count as not tested.
Grid WithoutUnsentPings(Grid grid)
{
    // Works on its own copy, so the caller's grid is untouched. Replied cells stay as they are.
    for (auto& row : grid)
        for (Cell& cell : row)
            if (cell == Cell::Failed)
                cell = Cell::NotApplicable;
    return grid;
}

// Takes the address result as an argument because it runs before the Check is complete. The cause
// nearest to the hardware is named first: with the cable out the address may be missing too, but
// the cable is what needs attention. An unknown link state does not block anything, nor does an
// address that is merely Degraded.
std::string Blocked(const Facts& facts, const Probes& probes, const LayerResult& address)
{
    if (!facts.adapterChosen)
        return "no network adapter";
    if (probes.link == LinkStatus::Down)
        return "the cable is out";
    if (probes.link == LinkStatus::Off)
        return "the adapter is switched off";
    if (address.state == State::Failed)
        return "no address";
    return {};
}

} // namespace

bool IsName(const std::string& target)
{
    // The resolver takes what inet_aton takes ("10.1" too) as an address, not a name.
    in_addr ignored{};
    // An empty target is neither a name nor an address, so it is excluded first; inet_aton would
    // reject it and make it look like a name.
    return !target.empty() && ::inet_aton(target.c_str(), &ignored) == 0;
}

Diagnosis Diagnose(const Facts& facts, const Grid& pingGrid, const Probes& probes)
{
    Diagnosis d;
    d.pingsDenied = !probes.pingsAllowed;
    // A local that Check refers to, so it has to live until the last layer has been judged.
    const Grid grid = d.pingsDenied ? WithoutUnsentPings(pingGrid) : pingGrid;
    // The reason starts empty, which lets the first three layers be judged on their own evidence.
    Check c{facts, grid, probes, {}};
    auto& l = d.layers;
    // Each result must sit at the index equal to its Layer value: the verdict loop and Headline
    // find a layer by casting the enumerator to an index.
    l[0] = Loopback(c);
    l[1] = Link(c);
    l[2] = Address(c);
    // Must stand between Address, whose state it reads, and Gateway, the first layer that asks for
    // the reason.
    c.blocked = Blocked(facts, probes, l[2]);
    l[3] = Gateway(c);
    l[4] = Dns(c, Layer::Dns1, facts.dns1, Dns1Row, probes.dns1);
    l[5] = Dns(c, Layer::Dns2, facts.dns2, Dns2Row, probes.dns2);
    l[6] = Dhcp(c);
    l[7] = Name(c);
    l[8] = Target(c, l[3], l[7]);
    // Filled before index 9, because Web takes this result to tell whether a sign-in page
    // intercepts the connection.
    l[10] = Portal(c);
    l[9] = Web(c, l[8], l[7], l[10]);
    l[11] = Mtu(c);
    // Recognises untested layers by the exact text that ByPings writes, so the two strings must be
    // changed together. Layers with a more precise reason keep theirs.
    if (d.pingsDenied)
        for (LayerResult& r : l)
            if (r.state == State::NotApplicable && r.text == "not tested")
                r.text = "not checked: pings are not allowed";
    // The first failed layer in VerdictOrder wins; the test for an empty verdict keeps later
    // failures from replacing it. That order, not the index, decides which of several failures the
    // user is told about.
    for (const Layer layer : VerdictOrder)
        if (l[static_cast<std::size_t>(layer)].state == State::Failed && !d.verdict)
            d.verdict = layer;
    // Follows the verdict loop, as an unset verdict would make it say that everything works.
    d.headline = Headline(d);
    d.probes = probes;
    return d;
}

} // namespace diagnosis
