#include "platform/dhcp/dhcp_client.h"

#include "platform/core/service.h"
#include "platform/core/tick_count.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/dhcp/released_adapters.h"

#include <mutex>

namespace platform {

namespace {

class LinuxDhcpClients final : public DhcpClients {
public:
    explicit LinuxDhcpClients(const DhcpSettings& settings) : released_(settings.runtimeDir)
    {
        drivers_.push_back(MakeDhclientDriver(settings));
        drivers_.push_back(MakeDhcpcdDriver(settings));
        drivers_.push_back(MakeUdhcpcDriver(settings));
        drivers_.push_back(MakeNetworkManagerDriver(settings));
        drivers_.push_back(MakeNetworkdDriver(settings));
        for (const auto& d : drivers_)
            for (auto& n : d->processNames())
                processNames_.push_back(std::move(n));
    }

    DhcpLease lease(const std::string& name) override { return leases({name}).front(); }
    std::vector<DhcpLease> leases(const std::vector<std::string>& names) override;
    DWORD release(const std::string& name) override;
    DWORD renew(const std::string& name) override;

private:
    struct Manager {
        ClientDriver* driver = nullptr;
        ProcessInfo client;
    };

    // The running client of an interface, else the one our own release stopped (then with no
    // process: pid 0). A running one found before an action ends the record of a release.
    std::optional<Manager> managerOf(const std::string& name, const std::vector<ProcessInfo>& processes,
                                     bool acting);
    std::vector<ProcessInfo> clientProcesses(bool fresh);
    static DWORD mayControl(const Manager& m);

    std::vector<std::unique_ptr<ClientDriver>> drivers_;
    std::vector<std::string> processNames_;
    std::mutex mutex_;
    // A snapshot asks for each adapter's lease in turn, and one scan of /proc costs milliseconds:
    // lease look-ups share a scan for a second. Release and renew always scan afresh, and the
    // refresh after them too.
    static constexpr DWORD kScanReuseMs = 1000;
    std::vector<ProcessInfo> scan_;
    DWORD scannedAt_ = 0;
    bool scanValid_ = false;
    ReleasedAdapters released_;
};

std::optional<LinuxDhcpClients::Manager> LinuxDhcpClients::managerOf(
    const std::string& name, const std::vector<ProcessInfo>& processes, bool acting)
{
    for (const auto& d : drivers_) {
        if (auto client = d->find(name, processes)) {
            if (acting) {
                std::lock_guard lock(mutex_);
                released_.forget(name);
            }
            return Manager{d.get(), *client};
        }
    }
    std::lock_guard lock(mutex_);
    const auto record = released_.recall(name);
    if (!record)
        return std::nullopt;
    for (const auto& d : drivers_)
        if (d->name() == record->driver && d->stopsOnRelease())
            // Only a verified client's release was recorded, in a folder only we can write.
            return Manager{d.get(), ProcessInfo{0, d->processNames().front(), record->argv, ProcessTrust::Verified}};
    return std::nullopt;
}

// A client driven by commands or signals needs root: without it the user is told so, not that
// access was denied, which only the service of a client that asks polkit answers.
DWORD LinuxDhcpClients::mayControl(const Manager& m)
{
    if (m.driver->controlledThroughService())
        return NO_ERROR;
    if (!HasNetworkAdminRights())
        return NK_ERROR_DHCP_NEEDS_ROOT;
    if (m.client.trust != ProcessTrust::Verified)
        return ERROR_ACCESS_DENIED; // root's client, but we could not check its executable
    return NO_ERROR;
}

std::vector<ProcessInfo> LinuxDhcpClients::clientProcesses(bool fresh)
{
    const DWORD now = GetTickCount();
    std::lock_guard lock(mutex_);
    if (fresh || !scanValid_ || now - scannedAt_ >= kScanReuseMs) {
        scan_ = service<ProcessTable>().sameNetworkNamespace(processNames_);
        scannedAt_ = now;
    }
    scanValid_ = !fresh;
    return scan_;
}

std::vector<DhcpLease> LinuxDhcpClients::leases(const std::vector<std::string>& names)
{
    std::vector<DhcpLease> out(names.size());
    const auto processes = clientProcesses(false);
    const auto indices = KernelInterfaceIndices(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (indices[i] == 0)
            continue;
        if (const auto m = managerOf(names[i], processes, false)) {
            const bool running = service<ProcessTable>().stillRunning(m->client);
            out[i] = running || !m->driver->stopsOnRelease() ? m->driver->lease(names[i], m->client)
                                                             : DhcpLease{true, m->driver->name(), "", 0, 0};
        }
    }
    return out;
}

DWORD LinuxDhcpClients::release(const std::string& name)
{
    if (!UsableOnCommandLine(name))
        return NK_ERROR_NO_SUCH_INTERFACE;
    const auto m = managerOf(name, clientProcesses(true), true);
    if (!m)
        return NK_ERROR_NO_DHCP_CLIENT;
    if (const DWORD refused = mayControl(*m))
        return refused;
    const DWORD r = m->driver->release(name, m->client);
    if (r == NO_ERROR && m->driver->stopsOnRelease()) {
        std::lock_guard lock(mutex_);
        released_.remember(name, ReleasedClient{m->driver->name(), m->client.argv});
    }
    return r;
}

DWORD LinuxDhcpClients::renew(const std::string& name)
{
    if (!UsableOnCommandLine(name))
        return NK_ERROR_NO_SUCH_INTERFACE;
    const auto m = managerOf(name, clientProcesses(true), true);
    if (!m)
        return NK_ERROR_NO_DHCP_CLIENT;
    if (const DWORD refused = mayControl(*m))
        return refused;
    const DWORD r = m->driver->renew(name, m->client);
    if (r == NO_ERROR && m->client.pid == 0) {
        std::lock_guard lock(mutex_);
        released_.forget(name); // its client runs again
    }
    return r;
}

} // namespace

std::unique_ptr<DhcpClients> MakeLinuxDhcpClients(const DhcpSettings& settings)
{
    return std::make_unique<LinuxDhcpClients>(settings);
}

DhcpClients& DhcpClients::real()
{
    static const std::unique_ptr<DhcpClients> clients = MakeLinuxDhcpClients(DhcpSettings{});
    return *clients;
}

} // namespace platform
