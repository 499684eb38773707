#pragma once
// ISC dhclient's lease database: the text file named by its -lf option, to which it appends one
// "lease { ... }" block per binding, so the last block of an interface is its current lease.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DhclientLease {
    std::string interface;
    std::string address;       // fixed-address
    std::string server;        // option dhcp-server-identifier
    std::uint32_t leaseTime = 0; // option dhcp-lease-time, seconds; 0 when absent
    std::int64_t expire = -1;    // seconds since 1970 UTC; -1 when absent or "never"
};

// Every IPv4 lease block, in file order. Malformed statements are skipped; never throws.
std::vector<DhclientLease> ParseDhclientLeases(std::string_view text);
std::vector<DhclientLease> ParseDhclientLeaseFile(const std::string& path);

// The last lease of an interface; none when the file holds no lease for it.
std::optional<DhclientLease> LatestDhclientLease(const std::vector<DhclientLease>& leases,
                                                 const std::string& interfaceName);

// "2 2026/12/15 14:37:16" (weekday, UTC date and time) or "epoch 1797345436"; -1 otherwise.
std::int64_t ParseDhclientTime(const std::vector<std::string>& words);

} // namespace platform
