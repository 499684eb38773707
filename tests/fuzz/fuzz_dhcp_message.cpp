// Binary DHCP messages as dhcpcd keeps its leases.
#include "platform/dhcp/dhcp_message.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)platform::ParseDhcpMessage({reinterpret_cast<const char*>(data), size});
    return 0;
}
