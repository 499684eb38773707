#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/dhcp/kernel_interfaces.h"

#include <sys/stat.h>

namespace platform {

namespace {

bool isNetworkd(const ProcessInfo& p)
{
    return p.comm == "systemd-network" || (!p.argv.empty() && ProgramName(p.argv[0]) == "systemd-networkd");
}

// systemd-networkd keeps the DHCPv4 lease of an interface in a file named by its index. It has no
// release of its own; "networkctl renew" renews.
class NetworkdDriver final : public ClientDriver {
public:
    explicit NetworkdDriver(const DhcpSettings& settings) : settings_(settings) {}
    std::string name() const override { return "systemd-networkd"; }
    // The kernel cuts the short name to 15 characters.
    std::vector<std::string> processNames() const override { return {"systemd-network"}; }

    std::optional<ProcessInfo> find(const std::string& ifname,
                                    const std::vector<ProcessInfo>& processes) override
    {
        struct stat st {};
        for (const auto& p : processes)
            if (isNetworkd(p) && ::stat(leaseFile(ifname).c_str(), &st) == 0)
                return p;
        return std::nullopt;
    }

    DhcpLease lease(const std::string& ifname, const ProcessInfo&) override
    {
        return KeyValueLeaseRecord(name(), leaseFile(ifname));
    }

    DWORD release(const std::string&, const ProcessInfo&) override { return ERROR_NOT_SUPPORTED; }

    DWORD renew(const std::string& ifname, const ProcessInfo&) override
    {
        const auto r = service<ProcessRunner>().run({"networkctl", "renew", ifname}, settings_.command, true);
        return r.succeeded() ? NO_ERROR : CommandFailureCode(r);
    }

private:
    std::string leaseFile(const std::string& ifname) const
    {
        return settings_.networkdLeases + "/" + std::to_string(KernelInterfaceIndex(ifname));
    }

    DhcpSettings settings_;
};

} // namespace

std::unique_ptr<ClientDriver> MakeNetworkdDriver(const DhcpSettings& settings)
{
    return std::make_unique<NetworkdDriver>(settings);
}

} // namespace platform
