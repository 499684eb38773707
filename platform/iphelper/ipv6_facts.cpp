/*
 * Joins four rtnetlink dumps and the resolver configuration into IPv6 facts per adapter, and looks
 * up single neighbour entries of either family. ReadIpv6Facts fetches the dumps, has them parsed
 * and passes the lists to BuildIpv6Adapters, which attaches addresses and routers to links by
 * interface index. ReadNeighbourFacts starts from address text and shares the FactsOf rule with it
 * through the NeighbourFactsOf overloads. The tables are dumped one after another, so they may
 * show slightly different moments.
 */
#include "platform/iphelper/ipv6_facts.h"

#include "platform/files/text_file.h"
#include "platform/iphelper/host_params.h"
#include "platform/iphelper/scope_suffix.h"
#include "platform/iphelper/rtnl_dump.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform {

Ipv6Scope ScopeOf(const Ipv6Bytes& a)
{
    // fe80::/10 fixes ten bits, so only the top two of the second byte count: febf::1 matches
    // (0xbf & 0xc0 is 0x80), fec0::1 does not.
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80)
        return Ipv6Scope::LinkLocal;
    // fc00::/7 leaves the lowest bit of the first byte open, so addresses starting with fc and fd
    // both match.
    if ((a[0] & 0xfe) == 0xfc)
        return Ipv6Scope::UniqueLocal;
    static constexpr Ipv6Bytes loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (a == loopback)
        return Ipv6Scope::Loopback;
    // Global unicast (RFC 4291: 2000::/3 is all that is assigned so far).
    if ((a[0] & 0xe0) == 0x20)
        return Ipv6Scope::Global;
    // Multicast, the unspecified address and IPv4-mapped addresses end here.
    return Ipv6Scope::Other;
}

std::string Ipv6Text(const Ipv6Bytes& address, const std::string& interfaceName)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, address.data(), text, sizeof text))
        return {};
    std::string out = text;
    if (!interfaceName.empty() && ScopeOf(address) == Ipv6Scope::LinkLocal)
        out += "%" + interfaceName;
    return out;
}

namespace {

// NUD_INCOMPLETE and NUD_FAILED are left out, since resolution is still running or has failed in
// those states.
constexpr unsigned ResolvedStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;

template <class Entry>
NeighbourFacts FactsOf(const Entry& entry)
{
    NeighbourFacts facts;
    facts.found = true;
    facts.state = entry.state;
    // Both halves are needed: a failed entry stays unresolved even if it carries a hardware
    // address.
    facts.resolved = entry.hasHardware && (entry.state & ResolvedStates);
    facts.confirmedAgoMs = entry.confirmedAgoMs;
    return facts;
}

} // namespace

NeighbourFacts NeighbourFactsOf(const std::vector<RtnlNeighbour>& neighbours, std::uint32_t address)
{
    for (const RtnlNeighbour& entry : neighbours)
        if (entry.address == address)
            return FactsOf(entry);
    return {};
}

NeighbourFacts NeighbourFactsOf(const std::vector<RtnlNeighbour6>& neighbours, const Ipv6Bytes& address, int index)
{
    for (const RtnlNeighbour6& entry : neighbours) {
        // With index 0 the first match in list order wins, even if another interface has an entry
        // for the same address.
        if (entry.address != address || (index != 0 && entry.index != index))
            continue;
        NeighbourFacts facts = FactsOf(entry);
        // Set here because FactsOf also serves the IPv4 entries and leaves this flag false.
        facts.isRouter = entry.isRouter;
        return facts;
    }
    return {};
}

std::vector<Ipv6Adapter> BuildIpv6Adapters(const std::vector<RtnlLink>& links,
                                           const std::vector<RtnlAddress6>& addresses,
                                           const std::vector<RtnlRouter6>& routers,
                                           const std::vector<RtnlNeighbour6>& neighbours)
{
    std::vector<Ipv6Adapter> adapters;
    std::unordered_map<int, std::size_t> position; // by interface index, to keep the joins linear
    for (const RtnlLink& link : links) {
        // The first link with a given index wins. Addresses and routers of a skipped link find no
        // adapter below and drop out with it.
        if (link.type == ARPHRD_LOOPBACK || link.index <= 0 || position.count(link.index))
            continue;
        // Taken before the push, size() is the place the new adapter will get: 0 for the first.
        // Positions stay right when the vector reallocates, where pointers would not.
        position.emplace(link.index, adapters.size());
        adapters.push_back({link.index, link.name, {}, {}});
    }
    // The returned pointer holds only because no adapter is added once the joins begin.
    auto find = [&](int index) -> Ipv6Adapter* {
        const auto it = position.find(index);
        return it == position.end() ? nullptr : &adapters[it->second];
    };
    for (const RtnlAddress6& address : addresses)
        if (Ipv6Adapter* adapter = find(address.index))
            adapter->addresses.push_back(address);
    // The gateway is looked up together with its interface, since one link-local gateway address
    // such as fe80::1 can exist on several links.
    for (const RtnlRouter6& router : routers)
        if (Ipv6Adapter* adapter = find(router.index))
            adapter->routers.push_back({router, NeighbourFactsOf(neighbours, router.gateway, router.index)});
    return adapters;
}

DWORD ReadIpv6Facts(Ipv6Facts& facts)
{
    std::string links, addresses, routes, neighbours;
    // The caller's facts are untouched until all four dumps have succeeded, so an early return
    // leaves them as they were passed in.
    if (DWORD r = DumpRtnl(RtnlTable::Links, links); r != NO_ERROR)
        return r;
    if (DWORD r = DumpRtnl(RtnlTable::Addresses, addresses, AF_INET6); r != NO_ERROR)
        return r;
    if (DWORD r = DumpRtnl(RtnlTable::Routes, routes, AF_INET6); r != NO_ERROR)
        return r;
    if (DWORD r = DumpRtnl(RtnlTable::Neighbours, neighbours, AF_INET6); r != NO_ERROR)
        return r;
    facts.adapters = BuildIpv6Adapters(ParseRtnlLinks(links), ParseRtnlAddresses6(addresses),
                                       ParseRtnlDefaultRouters6(routes), ParseRtnlNeighbours6(neighbours));
    const ResolverConf resolver = ReadSystemResolverConf();
    facts.listedDnsServers = resolver.listed;
    facts.ipv6DnsServers = resolver.ipv6NameServers;
    // Tests only the first character: "1\n" gives true, while "0\n" or empty text gives false.
    facts.forwarding = ReadTextFile("/proc/sys/net/ipv6/conf/all/forwarding", 16).rfind('1', 0) == 0;
    return NO_ERROR;
}

// Tries the text as IPv4 first, then as IPv6 with an optional scope, and rejects bad text before
// asking the kernel. An address without an entry is no error: the result is NO_ERROR with found
// false.
DWORD ReadNeighbourFacts(const std::string& address, NeighbourFacts& facts)
{
    facts = {};
    in_addr four{};
    if (::inet_pton(AF_INET, address.c_str(), &four) == 1) {
        std::string bytes;
        if (DWORD r = DumpRtnl(RtnlTable::Neighbours, bytes, AF_INET); r != NO_ERROR)
            return r;
        facts = NeighbourFactsOf(ParseRtnlNeighbours(bytes), four.s_addr);
        return NO_ERROR;
    }
    // Without a '%' this is npos, and the substr below then takes the whole text.
    const std::size_t percent = address.find('%');
    Ipv6Bytes six{};
    if (::inet_pton(AF_INET6, address.substr(0, percent).c_str(), six.data()) != 1)
        return ERROR_INVALID_PARAMETER;
    int index = 0;
    if (percent != std::string::npos) {
        const std::string_view scope = std::string_view(address).substr(percent + 1);
        if (ParseScopeSuffix(scope).kind == ScopeSuffix::Invalid)
            return ERROR_INVALID_PARAMETER;
        index = static_cast<int>(ScopeSuffixIndex(scope)); // at most INT_MAX
        // Index 0 must not reach the lookup, where it would match an entry of any interface
        // instead of the one named.
        if (index == 0)
            return ERROR_NOT_FOUND;
    }
    std::string bytes;
    if (DWORD r = DumpRtnl(RtnlTable::Neighbours, bytes, AF_INET6); r != NO_ERROR)
        return r;
    facts = NeighbourFactsOf(ParseRtnlNeighbours6(bytes), six, index);
    return NO_ERROR;
}

} // namespace platform
