#include "platform/iphelper/rtnl_parse.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

namespace {

// Fixed headers are copied out, never cast in place: the bytes may sit anywhere in memory.
template <class Header>
bool ReadHeader(std::string_view bytes, Header& header)
{
    if (bytes.size() < sizeof(Header))
        return false;
    std::memcpy(&header, bytes.data(), sizeof(Header));
    return true;
}

template <class Visit>
void ForEachMessage(std::string_view bytes, Visit visit)
{
    std::size_t at = 0;
    nlmsghdr header{};
    while (ReadHeader(bytes.substr(at), header)) {
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > bytes.size() - at)
            return;
        visit(header, bytes.substr(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN));
        at += NLMSG_ALIGN(header.nlmsg_len);
        if (at > bytes.size())
            return;
    }
}

template <class Visit>
void ForEachAttribute(std::string_view bytes, Visit visit)
{
    std::size_t at = 0;
    rtattr attribute{};
    while (ReadHeader(bytes.substr(at), attribute)) {
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > bytes.size() - at)
            return;
        visit(attribute.rta_type & NLA_TYPE_MASK,
              bytes.substr(at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
        at += RTA_ALIGN(attribute.rta_len);
        if (at > bytes.size())
            return;
    }
}

// The payload after a fixed family header, which netlink pads to its alignment.
template <class Header>
std::string_view AfterHeader(std::string_view body)
{
    return NLMSG_ALIGN(sizeof(Header)) <= body.size() ? body.substr(NLMSG_ALIGN(sizeof(Header)))
                                                      : std::string_view{};
}

std::string CString(std::string_view payload)
{
    return std::string(payload.substr(0, payload.find('\0')));
}

bool ReadU32(std::string_view payload, std::uint32_t& value)
{
    if (payload.size() < sizeof value)
        return false;
    std::memcpy(&value, payload.data(), sizeof value);
    return true;
}

// ndm_confirmed counts clock ticks (USER_HZ) since the kernel last confirmed the entry.
int ConfirmedAgoMs(std::string_view payload)
{
    nda_cacheinfo info{};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ReadHeader(payload, info) || ticksPerSecond <= 0)
        return -1;
    const long long ms = static_cast<long long>(info.ndm_confirmed) * 1000 / ticksPerSecond;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

RtnlDumpState ScanRtnlDump(std::string_view bytes)
{
    RtnlDumpState state;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            state.interrupted = true;
        if (header.nlmsg_type == NLMSG_DONE)
            state.done = true;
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
        if (header.nlmsg_type != RTM_NEWLINK || !ReadHeader(body, info))
            return;
        RtnlLink link;
        link.index = info.ifi_index;
        link.type = info.ifi_type;
        link.flags = info.ifi_flags;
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
        addresses.push_back(entry);
    });
    return addresses;
}

namespace {

void AddNextHops(std::string_view multipath, std::vector<RtnlGateway>& gateways)
{
    std::size_t at = 0;
    rtnexthop hop{};
    while (ReadHeader(multipath.substr(at), hop)) {
        if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > multipath.size() - at)
            return;
        RtnlGateway next{hop.rtnh_ifindex, 0};
        ForEachAttribute(multipath.substr(at + RTNH_LENGTH(0), hop.rtnh_len - RTNH_LENGTH(0)),
                         [&](unsigned type, std::string_view payload) {
                             if (type == RTA_GATEWAY)
                                 ReadU32(payload, next.gateway);
                         });
        if (next.gateway != 0)
            gateways.push_back(next);
        at += RTNH_ALIGN(hop.rtnh_len);
        if (at > multipath.size())
            return;
    }
}

} // namespace

std::vector<RtnlGateway> ParseRtnlDefaultGateways(std::string_view bytes)
{
    std::vector<RtnlGateway> gateways;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        rtmsg route{};
        if (header.nlmsg_type != RTM_NEWROUTE || !ReadHeader(body, route) || route.rtm_family != AF_INET ||
            route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
            return;
        std::uint32_t table = route.rtm_table;
        std::uint32_t oif = 0;
        std::uint32_t gateway = 0;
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
        route.outputIndex = static_cast<int>(oif);
        if (route.outputIndex > 0)
            found = route;
    });
    return found;
}

} // namespace platform
