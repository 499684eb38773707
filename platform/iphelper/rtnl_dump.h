#pragma once
// One rtnetlink dump of this network namespace (links, or one family's addresses, routes or
// neighbours), as the bytes of all its replies. A dump the kernel marks interrupted (the table changed meanwhile) is
// taken again, a bounded number of times.

#include "platform/core/win_types.h"

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace platform {

enum class RtnlTable { Links, Addresses, Routes, Neighbours };

// NO_ERROR and the bytes, or a result code (permission, memory, or ERROR_NOT_SUPPORTED).
// `family` (AF_INET or AF_INET6) is that of the addresses, routes or neighbours; links have none.
DWORD DumpRtnl(RtnlTable table, std::string& bytes, int family = AF_INET);

// The kernel's route to one IPv4 destination (network byte order), as the bytes of its reply;
// ERROR_NOT_FOUND when the kernel has no usable route there.
DWORD QueryRtnlRoute(std::uint32_t destination, std::string& bytes);

} // namespace platform
