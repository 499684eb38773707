#include "diagnosis/diagnosis.h"

#include <arpa/inet.h>

namespace diagnosis {

namespace {

using platform::DnsStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;

struct RowPings {
    int replied = 0;
    int failed = 0;
    PingSummary summary() const
    {
        return replied > 0 ? PingSummary::Replied : failed > 0 ? PingSummary::Failed : PingSummary::NotApplicable;
    }
    bool allReplied() const { return replied > 0 && failed == 0; }
};

RowPings Count(const Grid& grid, int row)
{
    RowPings pings;
    for (Cell cell : grid[static_cast<std::size_t>(row)]) {
        pings.replied += cell == Cell::Replied ? 1 : 0;
        pings.failed += cell == Cell::Failed ? 1 : 0;
    }
    return pings;
}

LayerResult Begin(Layer layer, std::string host)
{
    LayerResult r;
    r.layer = layer;
    r.host = std::move(host);
    return r;
}

void Set(LayerResult& r, State state, std::string text, std::string headline = {})
{
    r.state = state;
    r.text = std::move(text);
    r.headline = std::move(headline);
}

// A layer judged by its pings alone; `missing` says what a layer without any reply means.
void ByPings(LayerResult& r, const RowPings& pings, const char* ok, const char* missing,
             const std::string& missingHeadline)
{
    r.ping = pings.summary();
    if (pings.allReplied())
        Set(r, State::Ok, ok);
    else if (pings.replied > 0)
        Set(r, State::Degraded, "some pings were lost",
            std::string("some pings to ") + LayerTitle(r.layer) + " were lost");
    else if (pings.failed > 0)
        Set(r, State::Failed, missing, missingHeadline);
    else
        Set(r, State::NotApplicable, "not tested");
}

bool NoAddress(const std::string& ip)
{
    return ip.empty() || ip == "0.0.0.0" || ip == "000.000.000.000";
}

LayerResult Loopback(const Grid& grid)
{
    LayerResult r = Begin(Layer::Loopback, "127.0.0.1");
    ByPings(r, Count(grid, LoopbackRow), "this computer's network stack answers",
            "this computer's own network stack does not answer",
            "This computer's own network stack does not answer on 127.0.0.1");
    return r;
}

LayerResult Link(const Facts& facts, const Probes& probes)
{
    LayerResult r = Begin(Layer::Link, "");
    r.probe = probes.link == LinkStatus::Up     ? DnsStatus::Answers
              : probes.link == LinkStatus::Down ? DnsStatus::Silent
                                                : DnsStatus::Unknown;
    if (!facts.adapterChosen)
        Set(r, State::Failed, "no network adapter", "No network adapter");
    else if (probes.link == LinkStatus::Up)
        Set(r, State::Ok, "connected");
    else if (probes.link == LinkStatus::Down)
        Set(r, State::Failed, "cable unplugged or Wi-Fi not connected",
            "No connection: cable unplugged or Wi-Fi not connected");
    else
        Set(r, State::NotApplicable, "link state not known");
    return r;
}

LayerResult Address(const Facts& facts, const Grid& grid)
{
    LayerResult r = Begin(Layer::Address, facts.localIp);
    const RowPings pings = Count(grid, LocalIpRow);
    r.ping = pings.summary();
    const char* noAddress = facts.dhcpEnabled ? "no address from DHCP" : "no IPv4 address";
    if (!facts.adapterChosen)
        Set(r, State::NotApplicable, "no adapter chosen");
    else if (NoAddress(facts.localIp))
        Set(r, State::Failed, noAddress, facts.dhcpEnabled ? "No address from DHCP" : "The adapter has no IPv4 address");
    else if (facts.localIp.rfind("169.254.", 0) == 0)
        Set(r, State::Failed, "no address from DHCP, only a self-assigned one",
            "No address from DHCP: only a self-assigned 169.254.x.x address");
    else if (facts.dhcpEnabled && facts.lease == LeaseTime::Expired)
        Set(r, State::Degraded, "the DHCP lease has expired", "the DHCP lease has expired");
    else if (pings.failed > 0 && pings.replied == 0)
        Set(r, State::Degraded, "set, but does not answer ping", "this computer's address does not answer ping");
    else if (pings.failed > 0)
        Set(r, State::Degraded, "some pings were lost", "some pings to this computer's address were lost");
    else
        Set(r, State::Ok, "address in place");
    return r;
}

LayerResult Gateway(const Facts& facts, const Grid& grid, const Probes& probes)
{
    LayerResult r = Begin(Layer::Gateway, facts.gateway);
    const RowPings pings = Count(grid, GatewayRow);
    r.ping = pings.summary();
    r.probe = probes.gateway.status == NeighbourStatus::Resolved     ? DnsStatus::Answers
              : probes.gateway.status == NeighbourStatus::Unresolved ? DnsStatus::Silent
                                                              : DnsStatus::Unknown;
    if (facts.gateway.empty())
        Set(r, State::Failed, "no default gateway", "No default gateway: only the local network can be reached");
    else if (pings.allReplied())
        Set(r, State::Ok, "answers");
    else if (pings.replied > 0)
        Set(r, State::Degraded, "some pings were lost", "some pings to the gateway were lost");
    else if (probes.gateway.status == NeighbourStatus::Resolved)
        Set(r, State::Degraded, "answers on the local network, ignores ping",
            "the gateway ignores ping but answers on the local network");
    else if (probes.gateway.status == NeighbourStatus::Unresolved)
        Set(r, State::Failed, "the gateway does not answer on the local network",
            "The gateway does not answer on the local network");
    else if (pings.failed > 0)
        Set(r, State::Failed, "does not answer ping", "The gateway does not answer");
    else
        Set(r, State::NotApplicable, "tested in an earlier row");
    return r;
}

LayerResult Dns(Layer layer, const std::string& server, const Grid& grid, int row, DnsStatus probe)
{
    LayerResult r = Begin(layer, server);
    const RowPings pings = Count(grid, row);
    r.ping = pings.summary();
    r.probe = probe;
    const std::string title = LayerTitle(layer);
    if (server.empty() && layer == Layer::Dns1)
        Set(r, State::Failed, "no DNS server configured", "No DNS server configured");
    else if (server.empty())
        Set(r, State::NotApplicable, "no second DNS server");
    else if (probe == DnsStatus::Answers && r.ping == PingSummary::Failed)
        Set(r, State::Degraded, "answers queries, ignores ping", title + " ignores ping but answers queries");
    else if (probe == DnsStatus::Answers)
        Set(r, State::Ok, "answers queries");
    else if (probe == DnsStatus::Silent)
        Set(r, State::Failed, "does not answer DNS queries", title + " does not answer DNS queries");
    else if (probe == DnsStatus::Refused)
        Set(r, State::Failed, "refuses DNS queries: nothing listens on port 53",
            title + " refuses DNS queries: nothing listens on port 53");
    else
        ByPings(r, pings, "answers ping, not queried", "does not answer ping, not queried",
                title + " does not answer");
    return r;
}

LayerResult Dhcp(const Facts& facts, const Grid& grid)
{
    LayerResult r = Begin(Layer::Dhcp, facts.dhcpServer);
    const RowPings pings = Count(grid, DhcpRow);
    r.ping = pings.summary();
    if (!facts.dhcpEnabled)
        Set(r, State::NotApplicable, "address set by hand");
    else if (facts.dhcpServer.empty())
        Set(r, State::Failed, "no DHCP server gave a lease", "No DHCP lease: no DHCP server gave one");
    else if (facts.lease == LeaseTime::Expired)
        Set(r, State::Failed, "the lease has expired", "The DHCP lease has expired");
    else if (pings.failed > 0 && pings.replied == 0)
        Set(r, State::Degraded, "ignores ping; the lease is valid", "the DHCP server ignores ping");
    else if (pings.failed > 0)
        Set(r, State::Degraded, "some pings were lost", "some pings to the DHCP server were lost");
    else
        Set(r, State::Ok, "lease valid");
    return r;
}

LayerResult Name(const Facts& facts, const Grid& grid, NameStatus probe)
{
    const bool name = IsName(facts.target);
    LayerResult r = Begin(Layer::Name, name ? facts.target : "");
    r.probe = probe == NameStatus::Resolves || probe == NameStatus::NoSuchName ? DnsStatus::Answers
              : probe == NameStatus::NoAnswer                                  ? DnsStatus::Silent
                                                                               : DnsStatus::Unknown;
    if (!name)
        Set(r, State::NotApplicable, facts.target.empty() ? "no target" : "the target is an address");
    else if (Count(grid, TargetRow).replied > 0 || probe == NameStatus::Resolves)
        Set(r, State::Ok, "resolves"); // a reply means the worker resolved it
    else if (probe == NameStatus::NoSuchName)
        Set(r, State::Failed, "no such name", "The target's name does not exist: no such name");
    else if (probe == NameStatus::NoAnswer)
        Set(r, State::Failed, "no DNS server answered", "The target's name was not resolved: no DNS server answered");
    else
        Set(r, State::NotApplicable, "not looked up");
    return r;
}

LayerResult Target(const Facts& facts, const Grid& grid, const LayerResult& gateway, const LayerResult& name)
{
    LayerResult r = Begin(Layer::Target, facts.target);
    const RowPings pings = Count(grid, TargetRow);
    r.ping = pings.summary();
    const bool gatewayWorks = gateway.state == State::Ok || gateway.state == State::Degraded;
    if (facts.target.empty())
        Set(r, State::NotApplicable, "no target");
    else if (pings.replied == 0 && pings.failed > 0 && name.state == State::Failed)
        Set(r, State::Failed, "no reply: its name does not resolve", "The target does not reply: its name does not resolve");
    else if (pings.replied == 0 && pings.failed > 0 && gatewayWorks)
        Set(r, State::Failed, "no reply: the problem is beyond your network",
            "The target does not reply: the problem is beyond your network");
    else
        ByPings(r, pings, "replies", "no reply", "The target does not reply");
    if (r.state == State::NotApplicable && !facts.target.empty())
        r.text = "tested in an earlier row";
    return r;
}

std::string Headline(const Diagnosis& d)
{
    if (d.verdict)
        return d.layers[static_cast<std::size_t>(*d.verdict)].headline;
    std::string headline = "Everything works";
    for (const LayerResult& r : d.layers)
        if (r.state == State::Degraded)
            headline += "; " + r.headline;
    return headline;
}

} // namespace

bool IsName(const std::string& target)
{
    // The resolver takes what inet_aton takes ("10.1" too) as an address, not a name.
    in_addr ignored{};
    return !target.empty() && ::inet_aton(target.c_str(), &ignored) == 0;
}

Diagnosis Diagnose(const Facts& facts, const Grid& grid, const Probes& probes)
{
    Diagnosis d;
    auto& l = d.layers;
    l[0] = Loopback(grid);
    l[1] = Link(facts, probes);
    l[2] = Address(facts, grid);
    l[3] = Gateway(facts, grid, probes);
    l[4] = Dns(Layer::Dns1, facts.dns1, grid, Dns1Row, probes.dns1.status);
    l[5] = Dns(Layer::Dns2, facts.dns2, grid, Dns2Row, probes.dns2.status);
    l[6] = Dhcp(facts, grid);
    l[7] = Name(facts, grid, probes.name);
    l[8] = Target(facts, grid, l[3], l[7]);
    for (const LayerResult& r : l)
        if (r.state == State::Failed && !d.verdict)
            d.verdict = r.layer;
    d.headline = Headline(d);
    d.probes = probes;
    return d;
}

} // namespace diagnosis
