/*
 * Condenses the kernel's links, IPv4 addresses and default gateways into one comparable string.
 * NetworkStamp dumps the three tables and appends the chosen fields in parsed order, mostly
 * through Put; if any dump fails there is no stamp.
 */
#include "platform/iphelper/network_stamp.h"

#include "platform/iphelper/rtnl_dump.h"
#include "platform/iphelper/rtnl_parse.h"

#include <linux/if.h>

namespace platform {

namespace {

// The comma keeps numbers apart: 1 and 23 give "1,23,", where bare digits would look the same as
// 12 and 3.
void Put(std::string& out, unsigned long long value)
{
    out += std::to_string(value);
    out += ',';
}

} // namespace

std::optional<std::string> NetworkStamp()
{
    std::string links, addresses, routes;
    if (DumpRtnl(RtnlTable::Links, links) != NO_ERROR || DumpRtnl(RtnlTable::Addresses, addresses) != NO_ERROR ||
        DumpRtnl(RtnlTable::Routes, routes) != NO_ERROR)
        return std::nullopt;
    // Only what the snapshot shows: the counters in a link's record change with every packet.
    std::string stamp;
    for (const RtnlLink& link : ParseRtnlLinks(links)) {
        Put(stamp, unsigned(link.index));
        stamp += link.name + ',';
        // Other flags, such as promiscuous mode, are masked out so that they do not change the
        // stamp.
        Put(stamp, link.flags & (IFF_UP | IFF_LOWER_UP | IFF_RUNNING));
        Put(stamp, unsigned(link.operState));
    }
    stamp += ';';
    for (const RtnlAddress& address : ParseRtnlAddresses(addresses)) {
        Put(stamp, unsigned(address.index));
        Put(stamp, address.address);
        Put(stamp, unsigned(address.prefixLength));
    }
    stamp += ';';
    for (const RtnlGateway& gateway : ParseRtnlDefaultGateways(routes)) {
        Put(stamp, unsigned(gateway.index));
        Put(stamp, gateway.gateway);
    }
    return stamp;
}

} // namespace platform
