/*
 * Gathers what the grid of pings cannot tell. RunProbes starts the DNS queries and the name
 * look-up on threads of their own, reads link and neighbour on the calling thread meanwhile, and
 * then waits for the answers. A probe that is not needed is mostly replaced by a future that
 * already holds its default, so the collecting code treats both alike.
 */
#include "diagnosis/run_probes.h"

#include "platform/core/service.h"
#include "platform/probes/network_probes.h"

#include <arpa/inet.h>

#include <future>
#include <optional>
#include <system_error>

namespace diagnosis {

namespace {

using platform::DnsStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;
using platform::NetworkProbes;

// Accepts a dotted IPv4 address only; an empty text, a host name or an IPv6 address gives nullopt.
// The result stays in network byte order.
std::optional<platform::IPAddr> Dotted(const std::string& text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

bool AnyReply(const Grid& grid, int row)
{
    for (Cell cell : grid[static_cast<std::size_t>(row)])
        if (cell == Cell::Replied)
            return true;
    return false;
}

template <class Result>
std::future<Result> Ready(Result value)
{
    // The shared state outlives the promise, so the future stays usable after this returns.
    std::promise<Result> given;
    given.set_value(value);
    return given.get_future();
}

// A probe on a thread of its own; `fallback` when no thread can be had.
template <class Result, class Probe>
std::future<Result> Start(Probe probe, Result fallback)
{
    // Only a failure to start the thread is caught here; an exception thrown by the probe itself
    // would come out of get().
    try {
        return std::async(std::launch::async, probe);
    } catch (const std::system_error&) {
        return Ready(fallback);
    }
}

std::future<platform::DnsAnswer> StartDns(const std::string& server, const std::string& question, int timeoutMs)
{
    const std::optional<platform::IPAddr> address = Dotted(server);
    if (!address)
        return Ready(platform::DnsAnswer{});
    // The lambda copies the address, question and time-out, so the thread does not depend on the
    // caller's references.
    return Start([=] { return platform::service<NetworkProbes>().dnsQuery(*address, question, timeoutMs); },
                 platform::DnsAnswer{});
}

LinkStatus Link(const Facts& facts)
{
    if (!facts.adapterChosen || facts.adapter.empty())
        return LinkStatus::Unknown;
    return platform::service<NetworkProbes>().link(facts.adapter);
}

// Read after the pass: the pings to the gateway made the kernel ask for its hardware address.
platform::NeighbourEntry Gateway(const Facts& facts, const Grid& grid)
{
    const std::optional<platform::IPAddr> gateway = Dotted(facts.gateway);
    // A gateway that replied to any ping needs no neighbour look-up, and the entry stays at its
    // default.
    if (!gateway || AnyReply(grid, GatewayRow))
        return {};
    return platform::service<NetworkProbes>().neighbour(*gateway);
}

} // namespace

Probes RunProbes(const Facts& facts, const Grid& grid, int timeoutMs)
{
    // A target that is no name leaves the question empty; the servers are still queried, but no
    // name look-up is started.
    const std::string question = IsName(facts.target) ? facts.target : std::string();
    std::future<platform::DnsAnswer> dns1 = StartDns(facts.dns1, question, timeoutMs);
    // The same server is not asked twice. The default future is not valid(), which the collecting
    // step below uses as the sign.
    std::future<platform::DnsAnswer> dns2 = facts.dns2 == facts.dns1 ? std::future<platform::DnsAnswer>{}
                                                           : StartDns(facts.dns2, question, timeoutMs);
    // A reply to the target means its name resolved; without a DNS server the look-up is not ours.
    const bool lookUp = !question.empty() && !AnyReply(grid, TargetRow) && !facts.dns1.empty();
    std::future<NameStatus> name =
        lookUp ? Start([=] { return platform::service<NetworkProbes>().resolve(question, timeoutMs); },
                       NameStatus::Unknown)
               : Ready(NameStatus::Unknown);
    Probes probes;
    probes.link = Link(facts);
    probes.gateway = Gateway(facts, grid);
    probes.dns1 = dns1.get();
    // Three cases: its own query, no second server, or the same server as the first, whose answer
    // is copied. dns1.get() must come before this line, since the copy reads probes.dns1.
    probes.dns2 = dns2.valid() ? dns2.get() : facts.dns2.empty() ? platform::DnsAnswer{} : probes.dns1;
    probes.name = name.get();
    return probes;
}

} // namespace diagnosis
