// Lease files written as KEY=value lines (systemd-networkd, udhcpc scripts, dhcpcd dumps).
#include "platform/dhcp/key_value_lease.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)platform::ParseKeyValueLease({reinterpret_cast<const char*>(data), size});
    return 0;
}
