// ISC dhclient lease files.
#include "platform/dhcp/dhclient_leases.h"

#include <cstdint>

// Runs the lease parser on arbitrary bytes and ignores its result: just crashes count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)platform::ParseDhclientLeases({reinterpret_cast<const char*>(data), size});
    return 0;
}
