#pragma once
// What an IPv6 diagnosis needs of this system: per adapter its IPv6 addresses and default routers
// (with the router's neighbour entry), and the resolver's servers of both families in their
// listed order. Put together from the rtnetlink dumps and the resolver files; nothing here sends.

#include "platform/core/win_types.h"
#include "platform/iphelper/resolver_conf.h"
#include "platform/iphelper/rtnl_parse.h"
#include "platform/iphelper/rtnl_parse6.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Ipv6Scope { Global, UniqueLocal, LinkLocal, Loopback, Other };

Ipv6Scope ScopeOf(const Ipv6Bytes& address);
// "2001:db8::1"; with "%name" for a link-local address when its interface's name is given.
std::string Ipv6Text(const Ipv6Bytes& address, const std::string& interfaceName = {});

// A neighbour entry as the diagnosis reads one, by the same rule for both families: any state
// that holds a hardware address counts as resolved, a stale one too.
struct NeighbourFacts {
    bool found = false;
    unsigned state = 0;      // NUD_*, 0 when there is no entry
    bool resolved = false;
    bool isRouter = false;   // IPv6 only: the neighbour advertises itself as a router
    int confirmedAgoMs = -1; // -1 when the kernel gave no time
};

NeighbourFacts NeighbourFactsOf(const std::vector<RtnlNeighbour>& neighbours, std::uint32_t address);
// `index` 0 matches an entry of any interface; link-local addresses need the interface.
NeighbourFacts NeighbourFactsOf(const std::vector<RtnlNeighbour6>& neighbours, const Ipv6Bytes& address, int index);

struct Ipv6Router {
    RtnlRouter6 route;
    NeighbourFacts neighbour; // the router's entry in the neighbour table
};

struct Ipv6Adapter {
    int index = 0;
    std::string name;
    std::vector<RtnlAddress6> addresses; // kernel order
    std::vector<Ipv6Router> routers;
};

struct Ipv6Facts {
    std::vector<Ipv6Adapter> adapters;       // the adapters of the IPv4 table, in the same order
    std::vector<NameServer> listedDnsServers; // both families, in the resolver's order
    std::vector<std::string> ipv6DnsServers;  // the IPv6 ones of that list, in order
    bool forwarding = false;                 // net.ipv6.conf.all.forwarding: this system routes
};

// Loopback is left out, as from the adapter table.
std::vector<Ipv6Adapter> BuildIpv6Adapters(const std::vector<RtnlLink>& links,
                                           const std::vector<RtnlAddress6>& addresses,
                                           const std::vector<RtnlRouter6>& routers,
                                           const std::vector<RtnlNeighbour6>& neighbours);

// The system's facts now (the resolver files as ReadHostParams reads them).
DWORD ReadIpv6Facts(Ipv6Facts& facts);
// The kernel's neighbour entry for one address of either family, "%scope" allowed on IPv6;
// ERROR_INVALID_PARAMETER for text that is no address.
DWORD ReadNeighbourFacts(const std::string& address, NeighbourFacts& facts);

} // namespace platform
