#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"

#include <dirent.h>
#include <memory>

namespace platform {

namespace {

// nmcli's exit codes for a device that did not come up in time or failed to activate: the DHCP
// exchange is the usual cause.
constexpr int kNmcliTimeout = 3;
constexpr int kNmcliActivationFailed = 4;

bool isNetworkManager(const ProcessInfo& p)
{
    return p.comm == "NetworkManager" || (!p.argv.empty() && ProgramName(p.argv[0]) == "NetworkManager");
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// NetworkManager's internal DHCP client keeps "internal-<connection uuid>-<interface>.lease".
class NetworkManagerDriver final : public ClientDriver {
public:
    explicit NetworkManagerDriver(const DhcpSettings& settings) : settings_(settings) {}
    std::string name() const override { return "NetworkManager"; }
    std::vector<std::string> processNames() const override { return {"NetworkManager"}; }

    std::optional<ProcessInfo> find(const std::string& ifname,
                                    const std::vector<ProcessInfo>& processes) override
    {
        for (const auto& p : processes)
            if (isNetworkManager(p) && !leaseFile(ifname).empty())
                return p;
        return std::nullopt;
    }

    DhcpLease lease(const std::string& ifname, const ProcessInfo&) override
    {
        return KeyValueLeaseRecord(name(), leaseFile(ifname));
    }

    DWORD release(const std::string& ifname, const ProcessInfo&) override
    {
        const auto r = service<ProcessRunner>().run({"nmcli", "device", "disconnect", ifname},
                                                    settings_.command, true);
        return r.succeeded() ? NO_ERROR : CommandFailureCode(r);
    }

    DWORD renew(const std::string& ifname, const ProcessInfo&) override
    {
        const auto seconds = std::to_string(std::max<long long>(1, settings_.renew.count() / 1000));
        const auto r = service<ProcessRunner>().run({"nmcli", "--wait", seconds, "device", "connect", ifname},
                                                    settings_.renew + settings_.command, true);
        if (r.succeeded())
            return NO_ERROR;
        if (r.timedOut || (r.started && (r.exitCode == kNmcliTimeout || r.exitCode == kNmcliActivationFailed)))
            return ERROR_FILE_NOT_FOUND;
        return CommandFailureCode(r);
    }

private:
    std::string leaseFile(const std::string& ifname) const
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(settings_.networkManagerDb.c_str()), ::closedir);
        const std::string tail = "-" + ifname + ".lease";
        while (dir) {
            const dirent* e = ::readdir(dir.get());
            if (!e)
                break;
            const std::string file = e->d_name;
            if (file.rfind("internal-", 0) == 0 && endsWith(file, tail))
                return settings_.networkManagerDb + "/" + file;
        }
        return {};
    }

    DhcpSettings settings_;
};

} // namespace

std::unique_ptr<ClientDriver> MakeNetworkManagerDriver(const DhcpSettings& settings)
{
    return std::make_unique<NetworkManagerDriver>(settings);
}

} // namespace platform
