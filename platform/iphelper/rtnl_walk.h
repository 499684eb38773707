#pragma once
// Bounded walks over rtnetlink bytes, shared by the parsers of both families: every header is
// copied out before it is read, and a length that claims more than the bytes given ends the walk.

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::rtnl {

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

// The next hops of an RTA_MULTIPATH payload: each hop's interface and its own attributes.
template <class Visit>
void ForEachNextHop(std::string_view multipath, Visit visit)
{
    std::size_t at = 0;
    rtnexthop hop{};
    while (ReadHeader(multipath.substr(at), hop)) {
        if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > multipath.size() - at)
            return;
        visit(hop.rtnh_ifindex, multipath.substr(at + RTNH_LENGTH(0), hop.rtnh_len - RTNH_LENGTH(0)));
        at += RTNH_ALIGN(hop.rtnh_len);
        if (at > multipath.size())
            return;
    }
}

inline bool ReadU32(std::string_view payload, std::uint32_t& value)
{
    if (payload.size() < sizeof value)
        return false;
    std::memcpy(&value, payload.data(), sizeof value);
    return true;
}

// ndm_confirmed counts clock ticks (USER_HZ) since the kernel last confirmed the entry.
inline int ConfirmedAgoMs(std::string_view payload)
{
    nda_cacheinfo info{};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ReadHeader(payload, info) || ticksPerSecond <= 0)
        return -1;
    const long long ms = static_cast<long long>(info.ndm_confirmed) * 1000 / ticksPerSecond;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace platform::rtnl
