#pragma once
// Parsers of rtnetlink dumps (the bytes of every reply of one dump, as received): links, IPv4
// addresses and IPv4 default routes, each in the kernel's order. Malformed or truncated messages
// end the parse; nothing is read outside the bytes given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RtnlLink {
    int index = 0;
    std::string name;
    std::string alias;
    unsigned short type = 0;            // ARPHRD_*
    std::vector<std::uint8_t> hardware; // IFLA_ADDRESS, as long as the kernel gives it
    bool hasDevice = false;             // a real device beneath it (IFLA_PARENT_DEV_NAME), not a virtual one
    unsigned flags = 0;                 // IFF_* (IFF_UP set by the administrator, IFF_LOWER_UP the carrier)
    int operState = 0;                  // IFLA_OPERSTATE, IF_OPER_UNKNOWN when not given
};

struct RtnlNeighbour {
    int index = 0;
    std::uint32_t address = 0; // network byte order
    unsigned state = 0;        // NUD_*
    bool hasHardware = false;  // NDA_LLADDR given: the address was resolved
    int confirmedAgoMs = -1;   // NDA_CACHEINFO: since the kernel last confirmed it, -1 when not given
};

struct RtnlAddress {
    int index = 0;
    std::uint32_t address = 0; // network byte order
    int prefixLength = 0;
};

struct RtnlGateway {
    int index = 0;             // the interface the next hop leaves by
    std::uint32_t gateway = 0; // network byte order
};

// The kernel's answer to one route look-up (RTM_GETROUTE for one destination).
struct RtnlRoute {
    int outputIndex = 0;       // RTA_OIF
    std::uint32_t source = 0;  // RTA_PREFSRC, network byte order, 0 when not given
    std::uint32_t gateway = 0; // RTA_GATEWAY, 0 on a directly connected network
};

// What a dump's headers say beyond its payload.
struct RtnlDumpState {
    bool done = false;        // NLMSG_DONE seen
    bool interrupted = false; // NLM_F_DUMP_INTR seen: the table changed during the dump
    int error = 0;            // errno of an NLMSG_ERROR, 0 when none
};

RtnlDumpState ScanRtnlDump(std::string_view bytes);

std::vector<RtnlLink> ParseRtnlLinks(std::string_view bytes);
std::vector<RtnlAddress> ParseRtnlAddresses(std::string_view bytes);
// Next hops of the main table's IPv4 default routes, multipath routes included.
std::vector<RtnlGateway> ParseRtnlDefaultGateways(std::string_view bytes);
// IPv4 entries of the neighbour table.
std::vector<RtnlNeighbour> ParseRtnlNeighbours(std::string_view bytes);
// The first IPv4 route of the bytes with an output interface; none without one.
std::optional<RtnlRoute> ParseRtnlRoute(std::string_view bytes);

} // namespace platform
