#include "platform/dhcp/dhcp_client.h"

#include "platform/core/service.h"
#include "platform/core/tick_count.h"
#include "platform/dhcp/dhclient_command.h"
#include "platform/dhcp/dhcp_host.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "platform/dhcp/released_adapters.h"

#include <mutex>

namespace platform {

namespace {

class LinuxDhcpClients final : public DhcpClients {
public:
    explicit LinuxDhcpClients(const DhcpSettings& settings) : settings_(settings), released_(settings.runtimeDir)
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
    void start(DhcpAction action, const std::string& name, QObject* context, DhcpDone done) override;
    void checkControl(const std::string& name, QObject* context, DhcpControlDone done) override;

private:
    struct Manager {
        ClientDriver* driver = nullptr;
        ProcessInfo client; // pid 0 when none runs
        bool released = false; // by our own release: no lease is left to show
    };

    // The running client of an interface, else the one our own release stopped, else the one the
    // system's configuration starts for it. A running one found before an action ends the record
    // of a release.
    std::optional<Manager> managerOf(const std::string& name, const std::vector<ProcessInfo>& processes,
                                     bool acting, const SystemDhcpConfig& config);
    std::optional<Manager> releasedManager(const std::string& name);
    std::optional<Manager> configuredManager(const std::string& name, const SystemDhcpConfig& config);
    ClientDriver* driverNamed(const std::string& name) const;
    std::vector<ProcessInfo> clientProcesses(bool fresh);
    static DWORD mayControl(const Manager& m);
    // The manager of an interface, when any, and NO_ERROR when release and renew may drive it, else
    // the code of why not. An action looks afresh; a question shares the snapshot's scan.
    struct Checked {
        std::optional<Manager> manager;
        DWORD refused = NO_ERROR;
    };
    Checked controllable(const std::string& name, bool acting);
    DWORD settle(DhcpAction action, const std::string& name, const Manager& m, DWORD result);

    const DhcpSettings settings_;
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
    const std::string& name, const std::vector<ProcessInfo>& processes, bool acting, const SystemDhcpConfig& config)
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
    if (auto m = releasedManager(name))
        return m;
    return configuredManager(name, config);
}

ClientDriver* LinuxDhcpClients::driverNamed(const std::string& name) const
{
    for (const auto& d : drivers_)
        if (d->name() == name)
            return d.get();
    return nullptr;
}

std::optional<LinuxDhcpClients::Manager> LinuxDhcpClients::releasedManager(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const auto record = released_.recall(name);
    ClientDriver* d = record ? driverNamed(record->driver) : nullptr;
    if (!d || !d->stopsOnRelease())
        return std::nullopt;
    // Only a verified client's release was recorded, in a folder only we can write.
    return Manager{d, ProcessInfo{0, d->processNames().front(), record->argv, ProcessTrust::Verified}, true};
}

// The client as the system starts it: ifupdown's dhclient, dhcpcd for the one interface, or the
// service that reads the configuration (which its own driver asks).
std::optional<LinuxDhcpClients::Manager> LinuxDhcpClients::configuredManager(const std::string& name,
                                                                             const SystemDhcpConfig& config)
{
    std::string driver;
    std::vector<std::string> argv;
    switch (config.configuredBy(name)) {
    case DhcpConfiguredBy::None:
        return std::nullopt;
    case DhcpConfiguredBy::Ifupdown:
        driver = "dhclient";
        argv = IfupdownDhclientCommand(name, settings_.dhclientDb);
        break;
    case DhcpConfiguredBy::Dhcpcd:
        driver = "dhcpcd";
        argv = {"dhcpcd: " + name + " [ip4] [ip6]"};
        break;
    case DhcpConfiguredBy::NetworkManager:
        driver = "NetworkManager";
        break;
    case DhcpConfiguredBy::Networkd:
        driver = "systemd-networkd";
        break;
    }
    ClientDriver* d = driverNamed(driver);
    if (!d)
        return std::nullopt;
    // Commands built here from root's own configuration, not from any process.
    return Manager{d, ProcessInfo{0, d->processNames().front(), std::move(argv), ProcessTrust::Verified}};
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
    const auto indices = service<DhcpHost>().interfaceIndices(names);
    const auto config = SystemDhcpConfig::Read(settings_.system);
    for (size_t i = 0; i < names.size(); ++i) {
        if (indices[i] == 0)
            continue;
        if (const auto m = managerOf(names[i], processes, false, config))
            out[i] = m->released ? DhcpLease{true, m->driver->name(), "", 0, 0} : m->driver->lease(names[i], m->client);
    }
    return out;
}

LinuxDhcpClients::Checked LinuxDhcpClients::controllable(const std::string& name, bool acting)
{
    if (!UsableOnCommandLine(name))
        return {std::nullopt, NK_ERROR_NO_SUCH_INTERFACE};
    auto m = managerOf(name, clientProcesses(acting), acting, SystemDhcpConfig::Read(settings_.system));
    const DWORD refused = m ? mayControl(*m) : NK_ERROR_NO_DHCP_CLIENT;
    return {std::move(m), refused};
}

// A client that a release ended is remembered, so that a renew can start it again; once renewed
// it runs again and is forgotten.
DWORD LinuxDhcpClients::settle(DhcpAction action, const std::string& name, const Manager& m, DWORD result)
{
    if (result != NO_ERROR)
        return result;
    std::lock_guard lock(mutex_);
    if (action == DhcpAction::Release && m.driver->stopsOnRelease())
        released_.remember(name, ReleasedClient{m.driver->name(), m.client.argv});
    else if (action == DhcpAction::Renew && m.client.pid == 0)
        released_.forget(name);
    return result;
}

DWORD LinuxDhcpClients::release(const std::string& name)
{
    const auto c = controllable(name, true);
    if (c.refused != NO_ERROR)
        return c.refused;
    const Manager& m = *c.manager;
    return settle(DhcpAction::Release, name, m, m.driver->release(name, m.client));
}

DWORD LinuxDhcpClients::renew(const std::string& name)
{
    const auto c = controllable(name, true);
    if (c.refused != NO_ERROR)
        return c.refused;
    const Manager& m = *c.manager;
    return settle(DhcpAction::Renew, name, m, m.driver->renew(name, m.client));
}

void LinuxDhcpClients::start(DhcpAction action, const std::string& name, QObject* context, DhcpDone done)
{
    const auto c = controllable(name, true);
    if (c.refused != NO_ERROR)
        return done(c.refused);
    const Manager& m = *c.manager;
    m.driver->start(action, name, m.client, context, [this, action, name, m, done = std::move(done)](DWORD r) {
        done(settle(action, name, m, r));
    });
}

void LinuxDhcpClients::checkControl(const std::string& name, QObject* context, DhcpControlDone done)
{
    const auto c = controllable(name, false);
    if (c.refused != NO_ERROR)
        return done(DhcpControl{c.manager ? c.manager->driver->name() : std::string(), c.refused, c.refused});
    const Manager& m = *c.manager;
    m.driver->checkControl(name, m.client, context, std::move(done));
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
