#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/dhcp/dhclient_command.h"
#include "platform/dhcp/dhclient_leases.h"
#include "platform/dhcp/process_runner.h"
#include "platform/dhcp/text_file.h"

#include <csignal>
#include <cstdlib>

namespace platform {

namespace {

bool isDhclient(const ProcessInfo& p)
{
    return p.comm == "dhclient" || (!p.argv.empty() && ProgramName(p.argv[0]) == "dhclient");
}

// The binary that runs the client, so the control command speaks its version.
std::string programOf(const DhclientCommand& c)
{
    if (!c.program.empty() && c.program.front() == '/' && ProgramName(c.program) == "dhclient" &&
        !FindSystemProgram(c.program).empty())
        return c.program;
    return FindSystemProgram("dhclient");
}

// Whether the pid file names exactly this client; a default pid file may name another
// namespace's dhclient, which "dhclient -r" would then stop.
bool pidFileNames(const DhclientCommand& c, int pid)
{
    if (c.pidFile.empty())
        return false;
    return std::atoi(ReadTextFile(c.pidFile, 64).c_str()) == pid;
}

class DhclientDriver final : public ClientDriver {
public:
    explicit DhclientDriver(const DhcpSettings& settings) : settings_(settings) {}
    std::string name() const override { return "dhclient"; }
    std::vector<std::string> processNames() const override { return {"dhclient"}; }
    bool stopsOnRelease() const override { return true; }

    std::optional<ProcessInfo> find(const std::string& ifname,
                                    const std::vector<ProcessInfo>& processes) override
    {
        for (const auto& p : processes)
            if (isDhclient(p) && ParseDhclientCommand(p.argv).manages(ifname))
                return p;
        return std::nullopt;
    }

    DhcpLease lease(const std::string& ifname, const ProcessInfo& client) override
    {
        const auto command = ParseDhclientCommand(client.argv);
        const auto latest = LatestDhclientLease(ParseDhclientLeaseFile(DhclientLeaseFile(command)), ifname);
        if (!latest)
            return LeaseRecord(name(), "", 0, 0);
        const std::int64_t obtained =
            latest->expire >= 0 && latest->leaseTime ? latest->expire - latest->leaseTime : 0;
        return LeaseRecord(name(), latest->server, obtained, latest->expire);
    }

    DWORD release(const std::string& ifname, const ProcessInfo& client) override
    {
        if (!HasNetworkAdminRights())
            return ERROR_ACCESS_DENIED;
        const auto command = ParseDhclientCommand(client.argv);
        const bool pidFileIsOurs = alive(client) && pidFileNames(command, client.pid);
        if (!pidFileIsOurs && alive(client)) {
            if (const DWORD r = stop(client))
                return r;
        }
        const auto result = service<ProcessRunner>().run(
            DhclientReleaseCommand(command, programOf(command), ifname, pidFileIsOurs),
            settings_.command, true);
        return result.succeeded() ? NO_ERROR : CommandFailureCode(result);
    }

    DWORD renew(const std::string&, const ProcessInfo& client) override
    {
        if (!HasNetworkAdminRights())
            return ERROR_ACCESS_DENIED;
        const auto command = ParseDhclientCommand(client.argv);
        if (alive(client)) {
            if (const DWORD r = stop(client))
                return r;
        }
        const std::string program = programOf(command);
        const auto result = service<ProcessRunner>().run(DhclientRenewCommand(command, program),
                                                         settings_.renew, false);
        if (result.succeeded())
            return NO_ERROR;
        // The interface keeps a client: the daemon goes on trying as it did before.
        service<ProcessRunner>().run(DhclientRestartCommand(command, program), settings_.command, false);
        if (result.timedOut || (result.started && result.exitCode == 2))
            return ERROR_FILE_NOT_FOUND;
        return CommandFailureCode(result);
    }

private:
    static bool alive(const ProcessInfo& client) { return service<ProcessTable>().stillRunning(client); }

    // Stops the running client without a release; it keeps the address on SIGTERM.
    DWORD stop(const ProcessInfo& client)
    {
        const int e = service<ProcessTable>().sendSignal(client.pid, SIGTERM);
        if (e == EPERM)
            return ERROR_ACCESS_DENIED;
        if (e == 0 && !service<ProcessTable>().waitGone(client.pid, settings_.stopMs))
            return ERROR_TIMEOUT;
        return NO_ERROR;
    }

    DhcpSettings settings_;
};

} // namespace

std::unique_ptr<ClientDriver> MakeDhclientDriver(const DhcpSettings& settings)
{
    return std::make_unique<DhclientDriver>(settings);
}

} // namespace platform
