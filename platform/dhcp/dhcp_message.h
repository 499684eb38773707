#pragma once
// A DHCP message as dhcpcd stores a lease (/var/lib/dhcpcd/IF.lease): the BOOTP header, the magic
// cookie and the options. Only what the snapshot shows is taken.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DhcpMessageLease {
    std::string address;         // yiaddr
    std::string server;          // option 54; empty when absent
    std::uint32_t leaseTime = 0; // option 51, seconds; 0 when absent, 0xFFFFFFFF infinite
};

// None when the bytes are not a DHCP message (too short, no magic cookie). Options that run
// past the end are ignored; never reads out of the bytes.
std::optional<DhcpMessageLease> ParseDhcpMessage(std::string_view bytes);

} // namespace platform
