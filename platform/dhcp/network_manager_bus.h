#pragma once
// Release and renew through NetworkManager's own D-Bus interface, as whoever runs the program:
// NetworkManager asks polkit whether the caller may, so a desktop user needs no root. The service
// is believed only after the bus daemon has said that the owner of its name runs as the expected
// user and is the NetworkManager process of our own network namespace; every call then goes to
// that owner's unique name, so a new owner of the name meanwhile gets none of them.
//
// Every call is asynchronous and bounded: the thread that starts an operation goes on with its
// event loop and hears the result there, so a renew that waits for a DHCP exchange (or for the
// user to answer polkit's password dialog) never stalls a window.

#include "platform/core/win_types.h"
#include "platform/dhcp/dhcp_client.h"

#include <chrono>
#include <string>

class QObject;

namespace platform {

struct NetworkManagerPeer {
    std::string busAddress; // a D-Bus address, never one taken from the environment
    unsigned uid = 0;       // the owner's uid as the bus daemon reports it
    int pid = 0;            // the NetworkManager process found in our namespace
};

struct NetworkManagerBounds {
    std::chrono::milliseconds call{0};     // each call, one that polkit may hold for a password too
    std::chrono::milliseconds exchange{0}; // a renew's wait for the connection to come up
};

// Release disconnects the interface's device (NetworkManager stops its DHCP client and drops the
// address): 0, also when nothing was active; ERROR_ACCESS_DENIED when polkit says no; another
// result code. Renew activates the device again, which starts a new DHCP exchange, and waits
// for the connection to come up with a DHCPv4 lease: 0; NK_ERROR_NO_DHCP_ANSWER when it failed
// or did not come up in time; ERROR_ACCESS_DENIED when polkit says no.
//
// `done` runs once on this thread's event loop, or at once when the operation cannot begin; never
// once `context` is gone, which cancels the operation.
void StartNetworkManagerAction(DhcpAction action, const NetworkManagerPeer& peer, const std::string& interfaceName,
                               const NetworkManagerBounds& bounds, QObject* context, DhcpDone done);

// Whether polkit lets the caller control networking (the permission both actions need), asked of
// the same verified owner without acting: NO_ERROR when NetworkManager says yes or that it would ask
// for a password, ERROR_ACCESS_DENIED when it says no, NK_ERROR_NO_DHCP_CLIENT when the owner is not
// the one expected; NO_ERROR when its answer says nothing of it. `done` as above.
void StartNetworkManagerCheck(const NetworkManagerPeer& peer, const NetworkManagerBounds& bounds, QObject* context,
                              DhcpDone done);

// NetworkManager's connectivity as its own check sees it: CheckConnectivity runs the check again
// and returns the state (NMConnectivityState: 2 portal, 4 full ...); then whether the check is
// available (built with an address) and enabled, and its address. Asked of the same verified owner, each call blocking this thread within
// what is left of `bound`: for a diagnosis's probe thread, never for a window's. `asked` false
// when the owner is not the one expected or gave no state.
struct NetworkManagerConnectivityState {
    bool asked = false;
    bool checkAvailable = false;
    bool checkEnabled = false;
    unsigned state = 0;
    std::string checkUri;
    // Whether the state comes from a check that ran: without an address (Debian ships none) it was
    // never tested.
    bool checks() const { return checkAvailable && checkEnabled && !checkUri.empty(); }
};
NetworkManagerConnectivityState AskNetworkManagerConnectivity(const NetworkManagerPeer& peer,
                                                              std::chrono::milliseconds bound);

// The same, waiting in a local event loop of this thread: for command-line programs and tests,
// never for a window's handler.
DWORD RunNetworkManagerAction(DhcpAction action, const NetworkManagerPeer& peer, const std::string& interfaceName,
                              const NetworkManagerBounds& bounds);

} // namespace platform
