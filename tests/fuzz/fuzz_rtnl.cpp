// rtnetlink dump replies: links, IPv4 addresses, default routes and neighbours.
#include "platform/iphelper/rtnl_parse.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)platform::ScanRtnlDump(bytes);
    (void)platform::ParseRtnlLinks(bytes);
    (void)platform::ParseRtnlAddresses(bytes);
    (void)platform::ParseRtnlDefaultGateways(bytes);
    (void)platform::ParseRtnlNeighbours(bytes);
    return 0;
}
