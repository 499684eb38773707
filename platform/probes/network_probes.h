#pragma once
// The probes a diagnosis runs after a pass, beside the pings: the chosen adapter's link state,
// whether the neighbour table resolved an address, one DNS query to a server, and a name look-up.
// Each call is bounded by the time-out it is given (the netlink reads by the kernel's answer).

#include "platform/core/win_types.h"
#include "platform/iphelper/rtnl_parse.h"

#include <string>
#include <vector>

namespace platform {

enum class LinkStatus { Up, Down, Unknown };
enum class NeighbourStatus { Resolved, Unresolved, Unknown };
// Answers: any DNS reply, errors such as NXDOMAIN and REFUSED included. Refused: ICMP port
// unreachable. Unknown: no query was sent.
enum class DnsStatus { Answers, Silent, Refused, Unknown };
enum class NameStatus { Resolves, NoSuchName, NoAnswer, Unknown };

struct NetworkProbes {
    virtual ~NetworkProbes() = default;
    virtual LinkStatus link(const std::string& interfaceName) = 0;
    virtual NeighbourStatus neighbour(IPAddr address) = 0;
    // Asks `server` for the A records of `name`, or for the root's NS when `name` is "".
    virtual DnsStatus dnsQuery(IPAddr server, const std::string& name, int timeoutMs) = 0;
    virtual NameStatus resolve(const std::string& name, int timeoutMs) = 0;
    static NetworkProbes& real();
};

// From the dumps' records, so that tests feed them in memory.
LinkStatus LinkStatusOf(const std::vector<RtnlLink>& links, const std::string& interfaceName);
NeighbourStatus NeighbourStatusOf(const std::vector<RtnlNeighbour>& neighbours, IPAddr address);

} // namespace platform
