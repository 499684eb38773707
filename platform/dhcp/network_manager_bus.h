#pragma once
// Release and renew through NetworkManager's own D-Bus interface, as whoever runs the program:
// NetworkManager asks polkit whether the caller may, so a desktop user needs no root. The service
// is believed only after the bus daemon has said that the owner of its name runs as the expected
// user and is the NetworkManager process of our own network namespace; every call then goes to
// that owner's unique name, so a new owner of the name meanwhile gets none of them.

#include "platform/core/win_types.h"

#include <chrono>
#include <string>

namespace platform {

struct NetworkManagerPeer {
    std::string busAddress; // a D-Bus address, never one taken from the environment
    unsigned uid = 0;       // the owner's uid as the bus daemon reports it
    int pid = 0;            // the NetworkManager process found in our namespace
};

// Disconnects the interface's device (NetworkManager stops its DHCP client and drops the
// address). 0, or ERROR_ACCESS_DENIED when polkit says no, or another result code.
DWORD NetworkManagerDisconnect(const NetworkManagerPeer& peer, const std::string& interfaceName,
                               std::chrono::milliseconds callBound);

// Activates the device again, which starts a new DHCP exchange, and waits at most `exchange`
// for the connection to come up with a DHCPv4 lease: 0; ERROR_FILE_NOT_FOUND when it failed or
// did not come up in time; ERROR_ACCESS_DENIED when polkit says no.
DWORD NetworkManagerActivate(const NetworkManagerPeer& peer, const std::string& interfaceName,
                             std::chrono::milliseconds callBound, std::chrono::milliseconds exchange);

} // namespace platform
