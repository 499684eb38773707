/*
 * Turns the platform's IPv6 facts into the plain values that the lookups search. Refresh fetches
 * the facts into a local and hands them to Fill, which rebuilds every member, using AddressOf and
 * RouterOf for the nested entries.
 */
#include "netconfig/ipv6_config.h"

#include "platform/core/system_message.h"

#include <linux/if_addr.h>
#include <sys/socket.h>

using namespace platform;

namespace {

TconIPv6Address AddressOf(const RtnlAddress6& entry)
{
    TconIPv6Address address;
    address.Address = Ipv6Text(entry.address);
    address.PrefixLength = entry.prefixLength;
    address.Scope = ScopeOf(entry.address);
    // The mask leaves either zero or the flag's own bit, and the conversion to bool makes any
    // nonzero bit true.
    address.Tentative = entry.flags & IFA_F_TENTATIVE;
    address.Deprecated = entry.flags & IFA_F_DEPRECATED;
    address.DadFailed = entry.flags & IFA_F_DADFAILED;
    address.Optimistic = entry.flags & IFA_F_OPTIMISTIC;
    address.Permanent = entry.flags & IFA_F_PERMANENT;
    address.ValidLifetime = entry.validSeconds;
    address.PreferredLifetime = entry.preferredSeconds;
    return address;
}

TconIPv6Router RouterOf(const Ipv6Router& entry, const std::string& adapterName)
{
    TconIPv6Router router;
    router.Address = Ipv6Text(entry.route.gateway, adapterName);
    router.InterfaceIndex = entry.route.index;
    router.FromAdvertisement = entry.route.fromAdvertisement;
    router.Preference = entry.route.preference;
    router.ExpiresInMs = entry.route.expiresInMs;
    router.Neighbour = entry.neighbour;
    return router;
}

} // namespace

const TconIPv6Address* TconIPv6Adapter::FirstUsable(Ipv6Scope scope) const
{
    // Addresses keep the order of the facts, so the earliest match wins; a tentative address is
    // passed over unless it is also optimistic.
    for (const TconIPv6Address& address : Addresses)
        if (address.Scope == scope && address.Usable())
            return &address;
    return nullptr;
}

const TconIPv6Adapter* TconIPv6Config::Adapter(const std::string& name) const
{
    // The result points into FAdapters, so it dangles once a later Refresh has refilled the
    // vector.
    for (const TconIPv6Adapter& adapter : FAdapters)
        if (adapter.AdapterName == name)
            return &adapter;
    return nullptr;
}

void TconIPv6Config::Refresh()
{
    Ipv6Facts facts;
    // Fill runs only after the query succeeded, so a throw here leaves the previous snapshot
    // whole.
    if (DWORD r = GetIpv6Facts(facts); r != NO_ERROR)
        throw EconIPConfigError("Problem getting IPv6 info:\r%s", SystemMessageText(r));
    Fill(facts);
}

void TconIPv6Config::Fill(const Ipv6Facts& facts)
{
    // Adapters are appended below; without the clear a second Refresh would list them twice.
    FAdapters.clear();
    for (const Ipv6Adapter& entry : facts.adapters) {
        TconIPv6Adapter adapter;
        adapter.Index = entry.index;
        adapter.AdapterName = entry.name;
        for (const RtnlAddress6& address : entry.addresses)
            adapter.Addresses.push_back(AddressOf(address));
        for (const Ipv6Router& router : entry.routers)
            adapter.Routers.push_back(RouterOf(router, entry.name));
        FAdapters.push_back(std::move(adapter));
    }
    FDNSServers = facts.ipv6DnsServers;
    FListedDNSServers.clear();
    for (const NameServer& server : facts.listedDnsServers)
        FListedDNSServers.push_back({server.address, server.family == AF_INET6});
    FForwarding = facts.forwarding;
}
