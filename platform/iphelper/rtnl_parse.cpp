/*
 * Turns the raw bytes of rtnetlink replies into plain structs for links, IPv4 addresses, default
 * gateways, neighbours and a single looked-up route. The parsers keep no state between calls and
 * share one pattern: walk the messages, copy out the fixed header, pass over what does not match,
 * then gather the attributes. Decisions that depend on an attribute wait until the attribute walk
 * is over or use a flag, so the order of attributes does not matter. ScanRtnlDump looks at the
 * same bytes for the outcome of the dump; the parsers do not consult it, so a caller that cares
 * must ask for it separately.
 */
#include "platform/iphelper/rtnl_parse.h"

#include "platform/iphelper/rtnl_walk.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace platform {

using namespace rtnl;

namespace {

// Cuts the payload at its first NUL: the five bytes of "eth0" with its terminator give "eth0".
// Without a NUL, find returns npos and the whole payload is taken, so the read stays within the
// view.
std::string CString(std::string_view payload)
{
    return std::string(payload.substr(0, payload.find('\0')));
}

} // namespace

RtnlDumpState ScanRtnlDump(std::string_view bytes)
{
    RtnlDumpState state;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        // The flag is tested on every message whatever its type, and one marked message is enough
        // to set the state for the whole dump.
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            state.interrupted = true;
        if (header.nlmsg_type == NLMSG_DONE)
            state.done = true;
        // The body of an NLMSG_ERROR begins with the int error code, so reading that int is
        // enough. The kernel sends errno negated: -13 is stored as 13. Zero is a plain
        // acknowledgement and leaves the state alone; of several errors the last one stays.
        int error = 0;
        if (header.nlmsg_type == NLMSG_ERROR && ReadHeader(body, error) && error != 0)
            state.error = -error;
    });
    return state;
}

std::vector<RtnlLink> ParseRtnlLinks(std::string_view bytes)
{
    std::vector<RtnlLink> links;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        ifinfomsg info{};
        // A message of another type, such as the closing NLMSG_DONE, or one too short for its
        // header is passed over, and the walk goes on with the next.
        if (header.nlmsg_type != RTM_NEWLINK || !ReadHeader(body, info))
            return;
        RtnlLink link;
        link.index = info.ifi_index;
        link.type = info.ifi_type;
        link.flags = info.ifi_flags;
        // Attributes that are absent leave the defaults of RtnlLink in place. If the body ends
        // before the padded header does, AfterHeader gives an empty view and nothing is visited.
        ForEachAttribute(AfterHeader<ifinfomsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == IFLA_IFNAME)
                link.name = CString(payload);
            else if (type == IFLA_IFALIAS)
                link.alias = CString(payload);
            else if (type == IFLA_ADDRESS)
                link.hardware.assign(payload.begin(), payload.end());
            else if (type == IFLA_PARENT_DEV_NAME)
                link.hasDevice = !CString(payload).empty();
            else if (type == IFLA_OPERSTATE && !payload.empty())
                link.operState = static_cast<unsigned char>(payload[0]);
        });
        links.push_back(std::move(link));
    });
    return links;
}

std::vector<RtnlAddress> ParseRtnlAddresses(std::string_view bytes)
{
    std::vector<RtnlAddress> addresses;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        ifaddrmsg info{};
        if (header.nlmsg_type != RTM_NEWADDR || !ReadHeader(body, info) || info.ifa_family != AF_INET)
            return;
        RtnlAddress entry;
        entry.index = static_cast<int>(info.ifa_index);
        entry.prefixLength = info.ifa_prefixlen;
        bool haveLocal = false;
        ForEachAttribute(AfterHeader<ifaddrmsg>(body), [&](unsigned type, std::string_view payload) {
            // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is ours.
            if (type == IFA_LOCAL)
                haveLocal = ReadU32(payload, entry.address);
            else if (type == IFA_ADDRESS && !haveLocal)
                ReadU32(payload, entry.address);
        });
        // Added even when neither attribute could be read; the address is then 0.
        addresses.push_back(entry);
    });
    return addresses;
}

namespace {

// Appends the hops of one multipath route in the order they stand in the payload. An empty view,
// as from a route without RTA_MULTIPATH, adds nothing.
void AddNextHops(std::string_view multipath, std::vector<RtnlGateway>& gateways)
{
    ForEachNextHop(multipath, [&](int ifindex, std::string_view attributes) {
        RtnlGateway next{ifindex, 0};
        ForEachAttribute(attributes, [&](unsigned type, std::string_view payload) {
            if (type == RTA_GATEWAY)
                ReadU32(payload, next.gateway);
        });
        // Zero means the hop named no IPv4 gateway, as on a directly connected network, so there
        // is nothing to report.
        if (next.gateway != 0)
            gateways.push_back(next);
    });
}

} // namespace

std::vector<RtnlGateway> ParseRtnlDefaultGateways(std::string_view bytes)
{
    std::vector<RtnlGateway> gateways;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        rtmsg route{};
        // A destination length of 0 marks a default route. RTN_UNICAST keeps out routes that
        // forward nothing, such as blackhole or unreachable ones.
        if (header.nlmsg_type != RTM_NEWROUTE || !ReadHeader(body, route) || route.rtm_family != AF_INET ||
            route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
            return;
        // The header's table field has only 8 bits, so it serves as the starting value and
        // RTA_TABLE, which carries the full 32-bit number, replaces it when present.
        std::uint32_t table = route.rtm_table;
        std::uint32_t oif = 0;
        std::uint32_t gateway = 0;
        // Only a view into the caller's bytes, kept until the walk is over because the table that
        // decides whether the route counts may come after it.
        std::string_view multipath;
        ForEachAttribute(AfterHeader<rtmsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == RTA_TABLE)
                ReadU32(payload, table);
            else if (type == RTA_OIF)
                ReadU32(payload, oif);
            else if (type == RTA_GATEWAY)
                ReadU32(payload, gateway);
            else if (type == RTA_MULTIPATH)
                multipath = payload;
        });
        if (table != RT_TABLE_MAIN)
            return;
        // A route with one hop carries its gateway and interface directly, while a multipath route
        // lists them per hop. A default route with two gateway hops thus yields two entries.
        if (gateway != 0)
            gateways.push_back({static_cast<int>(oif), gateway});
        AddNextHops(multipath, gateways);
    });
    return gateways;
}

std::vector<RtnlNeighbour> ParseRtnlNeighbours(std::string_view bytes)
{
    std::vector<RtnlNeighbour> neighbours;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        ndmsg info{};
        if (header.nlmsg_type != RTM_NEWNEIGH || !ReadHeader(body, info) || info.ndm_family != AF_INET)
            return;
        RtnlNeighbour entry;
        entry.index = info.ndm_ifindex;
        entry.state = info.ndm_state;
        // Only the presence of a hardware address is recorded, not its bytes. ConfirmedAgoMs turns
        // clock ticks into milliseconds: at 100 ticks a second, 250 ticks become 2500.
        ForEachAttribute(AfterHeader<ndmsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == NDA_DST)
                ReadU32(payload, entry.address);
            else if (type == NDA_LLADDR)
                entry.hasHardware = !payload.empty();
            else if (type == NDA_CACHEINFO)
                entry.confirmedAgoMs = ConfirmedAgoMs(payload);
        });
        neighbours.push_back(entry);
    });
    return neighbours;
}

std::optional<RtnlRoute> ParseRtnlRoute(std::string_view bytes)
{
    std::optional<RtnlRoute> found;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        rtmsg info{};
        // The walk cannot be stopped from inside the visitor, so once a route is found the
        // remaining messages are passed over here.
        if (found || header.nlmsg_type != RTM_NEWROUTE || !ReadHeader(body, info) || info.rtm_family != AF_INET)
            return;
        RtnlRoute route;
        std::uint32_t oif = 0;
        ForEachAttribute(AfterHeader<rtmsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == RTA_OIF)
                ReadU32(payload, oif);
            else if (type == RTA_PREFSRC)
                ReadU32(payload, route.source);
            else if (type == RTA_GATEWAY)
                ReadU32(payload, route.gateway);
        });
        // A route without RTA_OIF keeps index 0 and is not accepted; the search then goes on with
        // the next message.
        route.outputIndex = static_cast<int>(oif);
        if (route.outputIndex > 0)
            found = route;
    });
    return found;
}

} // namespace platform
