#pragma once
// TconIPv6Config: the IPv6 side of the configuration, beside the IPv4 snapshot of conIPConfig.h and
// refreshed on its own: per adapter its IPv6 addresses and default routers, and the resolver's
// servers of both families in listed order. Plain values; no platform record outlives a refresh.
// The configuration page and the IPv4 grid read none of this.

#include "netconfig/conIPConfig.h"
#include "platform/iphelper/ipv6_facts.h"

#include <cstdint>
#include <string>
#include <vector>

struct TconIPv6Address {
    std::string Address; // "2001:db8::10", "fe80::1"
    int PrefixLength = 0;
    platform::Ipv6Scope Scope = platform::Ipv6Scope::Other;
    bool Tentative = false;  // duplicate address detection still running: not yet usable
    bool Deprecated = false; // preferred lifetime over: kept for what uses it, not for new traffic
    bool DadFailed = false;  // another host holds it
    bool Optimistic = false; // usable while detection runs
    bool Permanent = false;  // configured by hand, not learnt (SLAAC, DHCPv6)
    std::uint32_t ValidLifetime = platform::Ipv6Forever; // seconds left
    std::uint32_t PreferredLifetime = platform::Ipv6Forever;

    // Whether the system may send from it now.
    bool Usable() const { return !DadFailed && (!Tentative || Optimistic); }
};

struct TconIPv6Router {
    std::string Address; // link-local with "%adapter", as the resolver and ping take it
    int InterfaceIndex = 0;
    bool FromAdvertisement = false; // learnt from a router advertisement
    int Preference = 0;             // ICMPV6_ROUTER_PREF_*
    int ExpiresInMs = -1;           // -1: the route never expires
    platform::NeighbourFacts Neighbour; // the router's entry in the neighbour table
};

struct TconIPv6Adapter {
    std::int32_t Index = 0;
    std::string AdapterName;
    std::vector<TconIPv6Address> Addresses;
    std::vector<TconIPv6Router> Routers;

    // The first usable address of that scope, nullptr when there is none.
    const TconIPv6Address* FirstUsable(platform::Ipv6Scope scope) const;
};

struct TconDNSServer {
    std::string Address;
    bool IPv6 = false;
    bool operator==(const TconDNSServer&) const = default;
};

class TconIPv6Config {
public:
    // Throws EconIPConfigError when the system cannot be asked.
    void Refresh();

    const std::vector<TconIPv6Adapter>& Adapters() const { return FAdapters; }
    // nullptr when no adapter has that name.
    const TconIPv6Adapter* Adapter(const std::string& name) const;
    // The IPv6 servers in the resolver's order; the IPv4 ones are TconIPConfig::DNSServers.
    const TconStrings& DNSServers() const { return FDNSServers; }
    // Every server of both families in the resolver's order.
    const std::vector<TconDNSServer>& ListedDNSServers() const { return FListedDNSServers; }
    bool Forwarding() const { return FForwarding; }

private:
    void Fill(const platform::Ipv6Facts& facts);

    std::vector<TconIPv6Adapter> FAdapters;
    TconStrings FDNSServers;
    std::vector<TconDNSServer> FListedDNSServers;
    bool FForwarding = false;
};
