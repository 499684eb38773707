#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"

#include <csignal>

namespace platform {

namespace {

// The interface a udhcpc command line names ("-i IF", "-iIF", "--interface IF", "--interface=IF");
// udhcpc itself falls back to eth0.
std::string interfaceOf(const std::vector<std::string>& argv, size_t first)
{
    for (size_t i = first; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if ((a == "-i" || a == "--interface") && i + 1 < argv.size())
            return argv[i + 1];
        if (a.rfind("--interface=", 0) == 0)
            return a.substr(12);
        if (a.size() > 2 && a.rfind("-i", 0) == 0)
            return a.substr(2);
    }
    return "eth0";
}

// busybox runs udhcpc as "udhcpc ..." through a link, or as "busybox udhcpc ...".
std::optional<std::string> udhcpcInterface(const ProcessInfo& p)
{
    if (p.argv.empty())
        return std::nullopt;
    const std::string program = ProgramName(p.argv[0]);
    if (program == "udhcpc")
        return interfaceOf(p.argv, 1);
    if (program == "busybox" && p.argv.size() > 1 && p.argv[1] == "udhcpc")
        return interfaceOf(p.argv, 2);
    return std::nullopt;
}

// udhcpc is driven by signals: SIGUSR2 releases, SIGUSR1 renews. It answers nothing, so a renew
// reports success once the signal is delivered.
class UdhcpcDriver final : public ClientDriver {
public:
    std::string name() const override { return "udhcpc"; }
    std::vector<std::string> processNames() const override { return {"udhcpc", "busybox"}; }

    std::optional<ProcessInfo> find(const std::string& ifname,
                                    const std::vector<ProcessInfo>& processes) override
    {
        for (const auto& p : processes)
            if (udhcpcInterface(p) == ifname)
                return p;
        return std::nullopt;
    }

    DhcpLease lease(const std::string&, const ProcessInfo&) override { return LeaseRecord(name(), "", 0, 0); }
    DWORD release(const std::string&, const ProcessInfo& client) override { return signal(client, SIGUSR2); }
    DWORD renew(const std::string&, const ProcessInfo& client) override { return signal(client, SIGUSR1); }

private:
    static DWORD signal(const ProcessInfo& client, int sig)
    {
        if (!service<ProcessTable>().stillRunning(client))
            return NK_ERROR_NO_DHCP_CLIENT;
        const int e = service<ProcessTable>().sendSignal(client.pid, sig);
        if (e == 0)
            return NO_ERROR;
        return e == EPERM ? ERROR_ACCESS_DENIED : NK_ERROR_NO_DHCP_CLIENT;
    }
};

} // namespace

std::unique_ptr<ClientDriver> MakeUdhcpcDriver(const DhcpSettings&)
{
    return std::make_unique<UdhcpcDriver>();
}

} // namespace platform
