#pragma once
// Parsers of IPv6 rtnetlink dumps: addresses with their flags and lifetimes, the default routers
// of the main table, and the neighbour (NDP) table. Same rules as the IPv4 ones: the kernel's
// order, and a malformed or truncated message ends the parse without a read outside the bytes.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

using Ipv6Bytes = std::array<std::uint8_t, 16>;

// The kernel's "forever" for an address lifetime (INFINITY_LIFE_TIME).
constexpr std::uint32_t Ipv6Forever = 0xFFFFFFFFu;

struct RtnlAddress6 {
    int index = 0;
    Ipv6Bytes address{};
    int prefixLength = 0;
    unsigned flags = 0;                          // IFA_F_*: IFA_FLAGS when given, else the header's 8 bits
    std::uint32_t preferredSeconds = Ipv6Forever; // IFA_CACHEINFO, left of the lifetime now
    std::uint32_t validSeconds = Ipv6Forever;
};

struct RtnlRouter6 {
    int index = 0;             // the interface the router is reached by
    Ipv6Bytes gateway{};       // link-local when the kernel learnt it from an advertisement
    bool fromAdvertisement = false; // rtm_protocol RTPROT_RA
    int preference = 0;        // RTA_PREF: ICMPV6_ROUTER_PREF_* (0 medium, 1 high, 3 low)
    int expiresInMs = -1;      // RTA_CACHEINFO: left of the router's lifetime, -1 when it never expires
};

struct RtnlNeighbour6 {
    int index = 0;
    Ipv6Bytes address{};
    unsigned state = 0;        // NUD_*
    bool hasHardware = false;  // NDA_LLADDR given: the address was resolved
    bool isRouter = false;     // NTF_ROUTER: its advertisements say it routes
    int confirmedAgoMs = -1;   // NDA_CACHEINFO: since the kernel last confirmed it, -1 when not given
};

std::vector<RtnlAddress6> ParseRtnlAddresses6(std::string_view bytes);
// Next hops of the main table's IPv6 default routes, multipath routes included.
std::vector<RtnlRouter6> ParseRtnlDefaultRouters6(std::string_view bytes);
std::vector<RtnlNeighbour6> ParseRtnlNeighbours6(std::string_view bytes);

} // namespace platform
