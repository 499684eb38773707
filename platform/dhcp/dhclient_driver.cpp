#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/core/trusted_path.h"
#include "platform/core/unique_fd.h"
#include "platform/dhcp/dhclient_command.h"
#include "platform/dhcp/dhclient_leases.h"
#include "platform/dhcp/released_adapters.h"
#include "platform/files/runtime_folder.h"
#include "platform/files/text_file.h"
#include "platform/processes/process_runner.h"
#include "platform/processes/process_trust.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// dhclient appends to a lease file it keeps open, which no close or rename announces.
constexpr std::chrono::milliseconds kLeasePoll{100};

bool isDhclient(const ProcessInfo& p)
{
    return p.comm == "dhclient" || (!p.argv.empty() && ProgramName(p.argv[0]) == "dhclient");
}

// Whether the pid file names exactly this client; a default pid file may name another
// namespace's dhclient, which "dhclient -r" would then stop.
bool pidFileNames(const DhclientCommand& c, int pid)
{
    if (c.pidFile.empty())
        return false;
    return std::atoi(ReadTextFile(c.pidFile, 64).c_str()) == pid;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

// A file root's dhclient would write: in root-only folders, and root-only itself if it exists.
bool rootOnlyTarget(const std::string& path)
{
    struct stat st {};
    if (!RootOnlyFolder(folderOf(path)))
        return false;
    return (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) || RootOnlyFile(path).has_value();
}

// The files a control command hands to root's dhclient: a script or configuration elsewhere than
// in root-only places runs someone's code as root, a lease or pid file there aims root's writes.
bool filesAreRootOnly(const DhclientCommand& c)
{
    if (!c.pidFile.empty() && !rootOnlyTarget(c.pidFile))
        return false;
    for (size_t i = 0; i + 1 < c.settings.size(); ++i) {
        const std::string& option = c.settings[i];
        const std::string& value = c.settings[i + 1];
        if ((option == "-sf" || option == "-cf") && !RootOnlyFile(value))
            return false;
        if ((option == "-lf" || option == "-df") && !rootOnlyTarget(value))
            return false;
    }
    return true;
}

std::string fileNamePart(const std::vector<std::string>& interfaces)
{
    std::string part;
    for (const auto& name : interfaces)
        part += "-" + FileNamePart(name);
    return part.empty() ? "-all" : part;
}

// A client started without its own pid or lease file uses the machine's defaults, which other
// namespaces' clients share: commands for it use files of the program's runtime folder, the
// lease file first holding what the client knows, so a release can name the lease. The client's
// default lease file is read as the client sees it (its own root and mounts).
bool usePrivateFiles(DhclientCommand& c, int pid, const std::string& runtimeDir)
{
    const bool noPid = std::find(c.settings.begin(), c.settings.end(), "--no-pid") != c.settings.end();
    if (!c.leaseFile.empty() && (!c.pidFile.empty() || noPid))
        return true;
    const std::string folder = PrivateRuntimeFolder(runtimeDir);
    if (folder.empty())
        return false;
    const std::string base = folder + "/dhclient-" + NetworkNamespaceTag() + fileNamePart(c.interfaces);
    if (c.pidFile.empty() && !noPid)
        c.pidFile = base + ".pid";
    if (c.leaseFile.empty()) {
        c.leaseFile = base + ".leases";
        // A client already gone (stopped by our release) leaves the file as our commands left it.
        const auto known =
            ReadStateFile("/proc/" + std::to_string(pid) + "/root" + DhclientLeaseFile(DhclientCommand{}), 4u << 20);
        if (known) {
            const UniqueFd fd(::open(c.leaseFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
            const auto size = static_cast<ssize_t>(known->bytes.size());
            if (!fd.valid() || ::write(fd.get(), known->bytes.data(), known->bytes.size()) != size)
                return false;
        }
        c.settings.push_back("-lf");
        c.settings.push_back(c.leaseFile);
    }
    return true;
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
        const auto found = controlled(client);
        if (!found)
            return ERROR_ACCESS_DENIED;
        const DhclientCommand& command = *found;
        const bool pidFileIsOurs = alive(client) && pidFileNames(command, client.pid);
        if (!pidFileIsOurs && alive(client)) {
            if (const DWORD r = stop(client))
                return r;
        }
        const auto result = service<ProcessRunner>().run(
            DhclientReleaseCommand(command, FindSystemProgram("dhclient"), ifname, pidFileIsOurs),
            settings_.command, true);
        if (!result.succeeded())
            return CommandFailureCode(result);
        // "dhclient -r" signals the daemon its pid file names and does not wait for it: the others'
        // client starts only once the old one, which served them too, is gone, or two would serve them.
        if (pidFileIsOurs && !service<ProcessTable>().waitGone(client.pid, settings_.stopMs))
            return NK_ERROR_DHCP_CLIENT_STILL_RUNNING;
        return keepOthers(command, ifname);
    }

    DWORD renew(const std::string& ifname, const ProcessInfo& client) override
    {
        const auto found = controlled(client);
        if (!found)
            return ERROR_ACCESS_DENIED;
        const DhclientCommand& command = *found;
        if (alive(client)) {
            if (const DWORD r = stop(client))
                return r;
        }
        // After a release of one of its interfaces, the others' restarted client: the attempt
        // serves them all again, as the client did before.
        if (const DWORD r = stopAttempt(command, {}))
            return r;
        // The system's own dhclient, never the path a process names.
        const std::string program = FindSystemProgram("dhclient");
        const auto attempt = DhclientRenewCommand(command, program);
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t since = static_cast<std::int64_t>(::time(nullptr));
        const auto result = service<ProcessRunner>().run(attempt, settings_.renew, false);
        if (result.succeeded())
            return boundSince(command, ifname, since, start + settings_.renew) ? NO_ERROR : NK_ERROR_NO_DHCP_ANSWER;
        if (const DWORD r = stopAttempt(command, attempt))
            return r;
        // The interface keeps a client: the daemon goes on trying as it did before.
        service<ProcessRunner>().run(DhclientRestartCommand(command, program), settings_.command, false);
        if (result.timedOut || (result.started && result.exitCode == 2))
            return NK_ERROR_NO_DHCP_ANSWER;
        return CommandFailureCode(result);
    }

private:
    // The client's command as our commands repeat it; nothing when they may not act for it.
    std::optional<DhclientCommand> controlled(const ProcessInfo& client) const
    {
        if (!HasNetworkAdminRights())
            return std::nullopt;
        DhclientCommand command = ParseDhclientCommand(client.argv);
        if (!usePrivateFiles(command, client.pid, settings_.runtimeDir) || !filesAreRootOnly(command))
            return std::nullopt;
        return command;
    }

    // The release ended a client that served other interfaces too: they get it back, with the same
    // files and options, so their leases go on being renewed.
    DWORD keepOthers(DhclientCommand command, const std::string& released)
    {
        auto& names = command.interfaces;
        names.erase(std::remove(names.begin(), names.end(), released), names.end());
        if (names.empty())
            return NO_ERROR;
        const auto result = service<ProcessRunner>().run(
            DhclientRestartCommand(command, FindSystemProgram("dhclient")), settings_.command, false);
        return result.succeeded() ? NO_ERROR : CommandFailureCode(result);
    }

    // What is left before another client starts: every client of the command's pid file (an
    // attempt that went to the background has a session of its own, out of reach of the stop of the
    // command's group, and may not have written that file yet), and any process still running the
    // attempt's own command line, such as its first process's child that wrote the exit code and has
    // yet to end. Clients are known by their own command line, never by what a pid file says, and
    // only a verified dhclient is stopped. None may outlive this, or two clients would serve the
    // interface.
    DWORD stopAttempt(const DhclientCommand& command, const std::vector<std::string>& attempt)
    {
        for (const ProcessInfo& p : service<ProcessTable>().sameNetworkNamespace(processNames())) {
            if (p.trust != ProcessTrust::Verified || !isDhclient(p))
                continue;
            const bool samePidFile =
                !command.pidFile.empty() && ParseDhclientCommand(p.argv).pidFile == command.pidFile;
            if (samePidFile || (!attempt.empty() && p.argv == attempt))
                if (const DWORD r = stop(p))
                    return r;
        }
        return NO_ERROR;
    }

    // "dhclient -1" of several interfaces goes to the background once one of them is bound: the
    // renewed one counts as bound when its latest lease was obtained since the attempt began. The
    // client keeps trying for it in the background when the bound passes first.
    static bool boundSince(const DhclientCommand& command, const std::string& ifname, std::int64_t since,
                           std::chrono::steady_clock::time_point deadline)
    {
        if (command.interfaces.size() == 1)
            return true; // its one interface is bound when it exits 0
        for (;;) {
            const auto latest = LatestDhclientLease(ParseDhclientLeaseFile(DhclientLeaseFile(command)), ifname);
            const bool timesKnown = latest && latest->expire >= 0 && latest->leaseTime != 0;
            if (latest && (!timesKnown || latest->expire - latest->leaseTime >= since))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kLeasePoll, deadline - std::chrono::steady_clock::now()));
        }
    }

    static bool alive(const ProcessInfo& client) { return service<ProcessTable>().stillRunning(client); }

    // Stops the running client without a release; it keeps the address on SIGTERM.
    DWORD stop(const ProcessInfo& client)
    {
        const int e = service<ProcessTable>().sendSignal(client.pid, SIGTERM);
        if (e == EPERM)
            return ERROR_ACCESS_DENIED;
        if (e == 0 && !service<ProcessTable>().waitGone(client.pid, settings_.stopMs))
            return NK_ERROR_DHCP_CLIENT_STILL_RUNNING;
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
