/*
 * Reads the IPv6 side of rtnetlink dumps into structs for addresses, default routers and
 * neighbours, with the same walk over messages and attributes as the IPv4 parsers. Addresses are
 * 16-byte arrays, and a separate flag, not an all-zero value, records whether one was read.
 * Entries whose address or gateway could not be read are left out of the results. Nothing is kept
 * between calls, and results follow the order of the bytes.
 */
#include "platform/iphelper/rtnl_parse6.h"

#include "platform/iphelper/rtnl_walk.h"

#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <unistd.h>

#include <climits>

namespace platform {

using namespace rtnl;

namespace {

// Copies the first 16 bytes of the payload and ignores the rest. On a shorter payload it returns
// false and leaves the address as it was, so callers keep the result as their sign that an address
// is present.
bool ReadIpv6(std::string_view payload, Ipv6Bytes& address)
{
    if (payload.size() < address.size())
        return false;
    std::memcpy(address.data(), payload.data(), address.size());
    return true;
}

// rta_expires counts clock ticks (USER_HZ) left; 0 when the route never expires.
int ExpiresInMs(std::string_view payload)
{
    rta_cacheinfo info{};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // A payload that is too short, an unusable tick rate and a route without an expiry all end as
    // -1.
    if (!ReadHeader(payload, info) || ticksPerSecond <= 0 || info.rta_expires <= 0)
        return -1;
    // Widened before multiplying, because 3,000,000 ticks times 1000 already exceeds a 32-bit int.
    // At 100 ticks a second that is 30,000,000 ms; results beyond INT_MAX are capped to it.
    const long long ms = static_cast<long long>(info.rta_expires) * 1000 / ticksPerSecond;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

std::vector<RtnlAddress6> ParseRtnlAddresses6(std::string_view bytes)
{
    std::vector<RtnlAddress6> addresses;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        ifaddrmsg info{};
        if (header.nlmsg_type != RTM_NEWADDR || !ReadHeader(body, info) || info.ifa_family != AF_INET6)
            return;
        RtnlAddress6 entry;
        entry.index = static_cast<int>(info.ifa_index);
        entry.prefixLength = info.ifa_prefixlen;
        // The header holds just the low 8 flag bits. They stand unless IFA_FLAGS supplies the full
        // 32-bit set, which then replaces them.
        entry.flags = info.ifa_flags;
        // haveLocal keeps a later IFA_ADDRESS from overwriting our own address with the peer's;
        // haveAddress decides whether the entry is kept at all.
        bool haveLocal = false, haveAddress = false;
        ForEachAttribute(AfterHeader<ifaddrmsg>(body), [&](unsigned type, std::string_view payload) {
            // With a peer, IFA_ADDRESS is the peer's and IFA_LOCAL ours.
            if (type == IFA_LOCAL)
                haveLocal = haveAddress = ReadIpv6(payload, entry.address);
            else if (type == IFA_ADDRESS && !haveLocal)
                haveAddress = ReadIpv6(payload, entry.address) || haveAddress;
            else if (type == IFA_FLAGS) {
                std::uint32_t all = 0;
                if (ReadU32(payload, all))
                    entry.flags = all;
            }
            else if (type == IFA_CACHEINFO) {
                // Both lifetimes are in seconds. Without a readable IFA_CACHEINFO they keep their
                // default, Ipv6Forever.
                ifa_cacheinfo lifetimes{};
                if (ReadHeader(payload, lifetimes)) {
                    entry.preferredSeconds = lifetimes.ifa_prefered;
                    entry.validSeconds = lifetimes.ifa_valid;
                }
            }
        });
        // Without this check an entry lacking a readable address would appear as the all-zero
        // address.
        if (haveAddress)
            addresses.push_back(entry);
    });
    return addresses;
}

std::vector<RtnlRouter6> ParseRtnlDefaultRouters6(std::string_view bytes)
{
    std::vector<RtnlRouter6> routers;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        rtmsg route{};
        // Only unicast routes with destination length 0, the default routes, go further.
        if (header.nlmsg_type != RTM_NEWROUTE || !ReadHeader(body, route) || route.rtm_family != AF_INET6 ||
            route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
            return;
        std::uint32_t table = route.rtm_table;
        std::uint32_t oif = 0;
        // Filled from the route's own attributes first, then used as the pattern for each hop of a
        // multipath route.
        RtnlRouter6 router;
        router.fromAdvertisement = route.rtm_protocol == RTPROT_RA;
        bool haveGateway = false;
        std::string_view multipath;
        ForEachAttribute(AfterHeader<rtmsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == RTA_TABLE)
                ReadU32(payload, table);
            else if (type == RTA_OIF)
                ReadU32(payload, oif);
            else if (type == RTA_GATEWAY)
                haveGateway = ReadIpv6(payload, router.gateway);
            else if (type == RTA_MULTIPATH)
                multipath = payload;
            else if (type == RTA_PREF && !payload.empty())
                router.preference = static_cast<unsigned char>(payload[0]);
            else if (type == RTA_CACHEINFO)
                router.expiresInMs = ExpiresInMs(payload);
        });
        // Tested after the attribute walk, since RTA_TABLE can override the header's 8-bit table
        // number.
        if (table != RT_TABLE_MAIN)
            return;
        router.index = static_cast<int>(oif);
        if (haveGateway)
            routers.push_back(router);
        ForEachNextHop(multipath, [&](int ifindex, std::string_view attributes) {
            // Each hop starts as a copy of the route's entry, so it inherits preference, expiry
            // and origin, which belong to the whole route. Index and gateway are the hop's own.
            RtnlRouter6 next = router;
            next.index = ifindex;
            // The copy may already hold the route's gateway, so its content cannot show whether
            // this hop has one. Without this flag a hop lacking a gateway would be listed with the
            // route's.
            bool hopGateway = false;
            ForEachAttribute(attributes, [&](unsigned type, std::string_view payload) {
                if (type == RTA_GATEWAY)
                    hopGateway = ReadIpv6(payload, next.gateway);
            });
            if (hopGateway)
                routers.push_back(next);
        });
    });
    return routers;
}

std::vector<RtnlNeighbour6> ParseRtnlNeighbours6(std::string_view bytes)
{
    std::vector<RtnlNeighbour6> neighbours;
    ForEachMessage(bytes, [&](const nlmsghdr& header, std::string_view body) {
        ndmsg info{};
        if (header.nlmsg_type != RTM_NEWNEIGH || !ReadHeader(body, info) || info.ndm_family != AF_INET6)
            return;
        RtnlNeighbour6 entry;
        entry.index = info.ndm_ifindex;
        entry.state = info.ndm_state;
        // Tests one bit of the header's flag field; the conversion to bool drops its numeric
        // value.
        entry.isRouter = info.ndm_flags & NTF_ROUTER;
        bool haveAddress = false;
        ForEachAttribute(AfterHeader<ndmsg>(body), [&](unsigned type, std::string_view payload) {
            if (type == NDA_DST)
                haveAddress = ReadIpv6(payload, entry.address);
            else if (type == NDA_LLADDR)
                entry.hasHardware = !payload.empty();
            else if (type == NDA_CACHEINFO)
                entry.confirmedAgoMs = ConfirmedAgoMs(payload);
        });
        // NDA_DST carries the neighbour's address; an entry without a readable one identifies
        // nobody and is dropped.
        if (haveAddress)
            neighbours.push_back(entry);
    });
    return neighbours;
}

} // namespace platform
