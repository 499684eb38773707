#pragma once
// The KEY=VALUE lease files of systemd-networkd (/run/systemd/netif/leases/INDEX) and of
// NetworkManager's internal client (/var/lib/NetworkManager/internal-UUID-IF.lease).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct KeyValueLease {
    std::string address;         // ADDRESS
    std::string server;          // SERVER_ADDRESS
    std::uint32_t lifetime = 0;  // LIFETIME, seconds; 0 when absent or malformed
};

// Lines of KEY=VALUE; blank lines and '#' comments skipped; never throws.
KeyValueLease ParseKeyValueLease(std::string_view text);

} // namespace platform
