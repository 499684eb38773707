#include "platform/dhcp/dhcp_client.h"

#include "platform/core/service.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/dhcp/linux_dhcp_clients.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

class LinuxDhcpClients final : public DhcpClients {
public:
    explicit LinuxDhcpClients(const DhcpSettings& settings)
    {
        drivers_.push_back(MakeDhclientDriver(settings));
        drivers_.push_back(MakeDhcpcdDriver(settings));
        drivers_.push_back(MakeUdhcpcDriver(settings));
        drivers_.push_back(MakeNetworkManagerDriver(settings));
        drivers_.push_back(MakeNetworkdDriver(settings));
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

    // The running client of an interface, else the one our own release stopped.
    std::optional<Manager> managerOf(const std::string& name, const std::vector<ProcessInfo>& processes);

    std::vector<std::unique_ptr<ClientDriver>> drivers_;
    std::mutex mutex_;
    std::map<std::string, Manager> stoppedByRelease_;
};

std::optional<LinuxDhcpClients::Manager> LinuxDhcpClients::managerOf(
    const std::string& name, const std::vector<ProcessInfo>& processes)
{
    for (const auto& d : drivers_) {
        if (auto client = d->find(name, processes)) {
            std::lock_guard lock(mutex_);
            stoppedByRelease_.erase(name);
            return Manager{d.get(), *client};
        }
    }
    std::lock_guard lock(mutex_);
    const auto it = stoppedByRelease_.find(name);
    if (it == stoppedByRelease_.end())
        return std::nullopt;
    return it->second;
}

std::vector<DhcpLease> LinuxDhcpClients::leases(const std::vector<std::string>& names)
{
    std::vector<DhcpLease> out(names.size());
    const auto processes = service<ProcessTable>().sameNetworkNamespace();
    for (size_t i = 0; i < names.size(); ++i) {
        if (KernelInterfaceIndex(names[i]) == 0)
            continue;
        if (const auto m = managerOf(names[i], processes)) {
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
    const auto m = managerOf(name, service<ProcessTable>().sameNetworkNamespace());
    if (!m)
        return NK_ERROR_NO_DHCP_CLIENT;
    const DWORD r = m->driver->release(name, m->client);
    if (r == NO_ERROR && m->driver->stopsOnRelease()) {
        std::lock_guard lock(mutex_);
        stoppedByRelease_[name] = *m;
    }
    return r;
}

DWORD LinuxDhcpClients::renew(const std::string& name)
{
    if (!UsableOnCommandLine(name))
        return NK_ERROR_NO_SUCH_INTERFACE;
    const auto m = managerOf(name, service<ProcessTable>().sameNetworkNamespace());
    if (!m)
        return NK_ERROR_NO_DHCP_CLIENT;
    return m->driver->renew(name, m->client);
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
