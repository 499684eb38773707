#pragma once
// The DHCP client that manages an interface, found in the program's own network namespace
// (ISC dhclient, dhcpcd, NetworkManager, systemd-networkd, udhcpc): what it says about the lease,
// and release/renew through it.

#include "platform/core/win_types.h"

#include <cstdint>
#include <string>

namespace platform {

struct DhcpLease {
    bool managed = false;      // a DHCP client manages the interface
    std::string client;        // "dhclient", "dhcpcd", ... ; empty when none
    std::string server;        // dotted DHCP server address; empty when unknown
    std::uint32_t obtained = 0; // seconds since 1970 UTC; 0 when unknown
    std::uint32_t expires = 0;
};

struct DhcpClients {
    virtual ~DhcpClients() = default;
    virtual DhcpLease lease(const std::string& interfaceName) = 0;
    // 0 on success; 2 when no DHCP server answered in time; another code with a system text.
    virtual DWORD release(const std::string& interfaceName) = 0;
    virtual DWORD renew(const std::string& interfaceName) = 0;
    static DhcpClients& real();
};

} // namespace platform
