#pragma once
// One supported DHCP client: how to tell that it manages an interface, read its lease and drive
// release and renew through it. LinuxDhcpClients asks each driver in turn.

#include "platform/core/win_types.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/system_dhcp_config.h"
#include "platform/processes/process_runner.h"
#include "platform/processes/process_table.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Bounds of the waits (a renew lasts as long as a DHCP exchange may; control commands are quick)
// the clients' state folders, which tests point at fixtures, and the program's runtime folder.
struct DhcpSettings {
    std::chrono::milliseconds renew{20000};
    std::chrono::milliseconds command{10000};
    int stopMs = 5000; // a client asked to stop
    std::string dhcpcdDb = "/var/lib/dhcpcd";
    std::string dhcpcdRun = "/run/dhcpcd"; // its pid files
    std::string networkManagerDb = "/var/lib/NetworkManager";
    std::string networkdLeases = "/run/systemd/netif/leases";
    std::string runtimeDir; // empty: PrivateRuntimeFolder's choice
    // The system's network configuration, and where the dhclient that ifupdown starts keeps leases.
    SystemConfigFolders system;
    std::string dhclientDb = "/var/lib/dhcp";
    // The system bus, and the uid that must own NetworkManager's name on it. Fixed here, never
    // taken from the environment: tests point them at a private bus of their own.
    std::string systemBus = "unix:path=/run/dbus/system_bus_socket";
    unsigned systemServiceUid = 0;
};

class ClientDriver {
public:
    virtual ~ClientDriver() = default;
    virtual std::string name() const = 0;
    // The kernel short names (/proc/PID/comm) its processes carry.
    virtual std::vector<std::string> processNames() const = 0;
    // The process that manages the interface among those of our namespace; none when not this one.
    virtual std::optional<ProcessInfo> find(const std::string& interfaceName,
                                            const std::vector<ProcessInfo>& processes) = 0;
    virtual DhcpLease lease(const std::string& interfaceName, const ProcessInfo& client) = 0;
    virtual DWORD release(const std::string& interfaceName, const ProcessInfo& client) = 0;
    virtual DWORD renew(const std::string& interfaceName, const ProcessInfo& client) = 0;
    // Either of the two without waiting, as DhcpClients::start; a driver that answers at once
    // keeps this one.
    virtual void start(DhcpAction action, const std::string& interfaceName, const ProcessInfo& client,
                       QObject* context, DhcpDone done)
    {
        (void)context;
        done(action == DhcpAction::Release ? release(interfaceName, client) : renew(interfaceName, client));
    }
    // The driver's own checks before release and renew, the same ones they run, without running
    // them: at once, or later on this thread's event loop for a driver that asks its service.
    virtual void checkControl(const std::string& interfaceName, const ProcessInfo& client, QObject* context,
                              DhcpControlDone done)
    {
        (void)interfaceName;
        (void)client;
        (void)context;
        done(DhcpControl{name()});
    }
    // True when a release ends the client, so a renew must start it again from what was seen.
    virtual bool stopsOnRelease() const { return false; }
    // True when release and renew ask the client's own service, which decides who may (polkit):
    // they need neither root nor a verified client process. The others need root.
    virtual bool controlledThroughService() const { return false; }
};

std::unique_ptr<ClientDriver> MakeDhclientDriver(const DhcpSettings& settings);
std::unique_ptr<ClientDriver> MakeDhcpcdDriver(const DhcpSettings& settings);
std::unique_ptr<ClientDriver> MakeUdhcpcDriver(const DhcpSettings& settings);
std::unique_ptr<ClientDriver> MakeNetworkManagerDriver(const DhcpSettings& settings);
std::unique_ptr<ClientDriver> MakeNetworkdDriver(const DhcpSettings& settings);

// Whether this process may configure interfaces and signal root's daemons (root or
// CAP_NET_ADMIN); the clients driven by commands or signals need it.
bool HasNetworkAdminRights();

// The result code of a control command that did not succeed: permission, a missing program,
// a time-out or a failure the client reported.
DWORD CommandFailureCode(const CommandResult& result);

// The lease as the snapshot shows it: server and times only while the lease is valid; a negative
// expiry means none is known (an infinite lease).
DhcpLease LeaseRecord(const std::string& client, const std::string& server, std::int64_t obtained,
                      std::int64_t expires);

// The lease a KEY=VALUE lease file describes (networkd, NetworkManager): obtained when the file
// was written, expiring a lifetime later; no times when the file or its lifetime is missing.
DhcpLease KeyValueLeaseRecord(const std::string& client, const std::string& path);

} // namespace platform
