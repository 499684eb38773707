#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/dhcp/dhcp_message.h"
#include "platform/files/file_watch.h"
#include "platform/files/text_file.h"
#include "platform/processes/process_runner.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

// dhcpcd rewrites its command line into a title: "dhcpcd: lan0 [ip4]" for a daemon of one
// interface, "dhcpcd: [manager] [ip4] [ip6]" for one of all interfaces; its helpers carry
// "[privileged proxy]" and the like after the name. With privilege separation the daemon itself
// runs as the dhcpcd user and only its privileged proxy as root: that proxy, the one process of
// the client root can trust, stands for it.
struct DhcpcdTitle {
    bool manager = false;
    std::string interface; // the per-interface daemon's interface
    bool ip4Only = false;  // started with -4: its pid file and socket carry "-4"
};

std::optional<DhcpcdTitle> parseTitle(const ProcessInfo& p)
{
    if (p.comm != "dhcpcd" || p.argv.empty())
        return std::nullopt;
    std::istringstream words(p.argv[0]);
    std::string first, second, word;
    words >> first >> second;
    if (first != "dhcpcd:")
        return std::nullopt;
    if (second == "[privileged") {
        std::string proxy;
        words >> proxy >> second;
        if (proxy != "proxy]")
            return std::nullopt;
    }
    DhcpcdTitle t;
    bool ip4 = false, ip6 = false;
    while (words >> word) {
        ip4 = ip4 || word == "[ip4]";
        ip6 = ip6 || word == "[ip6]";
    }
    if (second == "[manager]")
        t.manager = true;
    else if (!second.empty() && second.front() != '[')
        t.interface = second;
    else
        return std::nullopt;
    t.ip4Only = ip4 && !ip6;
    return t;
}

class DhcpcdDriver final : public ClientDriver {
public:
    explicit DhcpcdDriver(const DhcpSettings& settings) : settings_(settings) {}
    std::string name() const override { return "dhcpcd"; }
    std::vector<std::string> processNames() const override { return {"dhcpcd"}; }
    bool stopsOnRelease() const override { return true; }

    std::optional<ProcessInfo> find(const std::string& ifname,
                                    const std::vector<ProcessInfo>& processes) override
    {
        for (const auto& p : processes) {
            const auto t = parseTitle(p);
            if (t && (t->interface == ifname || (t->manager && hasLeaseFile(ifname))))
                return p;
        }
        return std::nullopt;
    }

    DhcpLease lease(const std::string& ifname, const ProcessInfo&) override
    {
        const auto file = ReadStateFile(leaseFile(ifname), 64u << 10);
        const auto lease = file ? ParseDhcpMessage(file->bytes) : std::nullopt;
        if (!lease)
            return LeaseRecord(name(), "", 0, 0);
        const std::int64_t obtained = file->modified;
        const std::int64_t expires = lease->leaseTime == 0xFFFFFFFFu ? -1 : obtained + lease->leaseTime;
        return LeaseRecord(name(), lease->server, obtained, expires);
    }

    DWORD release(const std::string& ifname, const ProcessInfo& client) override
    {
        if (!HasNetworkAdminRights())
            return ERROR_ACCESS_DENIED;
        const auto r = service<ProcessRunner>().run(command(client, "-k", ifname), settings_.command, true);
        return r.succeeded() ? NO_ERROR : CommandFailureCode(r);
    }

    DWORD renew(const std::string& ifname, const ProcessInfo& client) override
    {
        if (!HasNetworkAdminRights())
            return ERROR_ACCESS_DENIED;
        if (!service<ProcessTable>().stillRunning(client))
            return startClient(ifname, client);
        // The daemon renews in the background ("-N" keeps the address meanwhile, where "-n" would
        // start over) and rewrites the lease when a server answers.
        FileWatch watch(settings_.dhcpcdDb, ifname + ".lease");
        const auto r = service<ProcessRunner>().run(command(client, "-N", ifname), settings_.command, true);
        if (!r.succeeded())
            return CommandFailureCode(r);
        return watch.waitForWrite(static_cast<int>(settings_.renew.count())) ? NO_ERROR : NK_ERROR_NO_DHCP_ANSWER;
    }

private:
    std::string leaseFile(const std::string& ifname) const { return settings_.dhcpcdDb + "/" + ifname + ".lease"; }
    bool hasLeaseFile(const std::string& ifname) const
    {
        struct stat st {};
        return ::stat(leaseFile(ifname).c_str(), &st) == 0;
    }

    static std::vector<std::string> command(const ProcessInfo& client, const char* action,
                                            const std::string& ifname)
    {
        const auto t = parseTitle(client);
        std::vector<std::string> argv{"dhcpcd"};
        if (t && t->ip4Only && !t->manager)
            argv.push_back("-4");
        argv.push_back(action);
        argv.push_back(ifname);
        return argv;
    }

    // After our release ended it: the daemon of this interface started again, waiting at most the
    // renew bound for a lease ("-w": exit 0 when bound; it gives up after "-t" seconds).
    DWORD startClient(const std::string& ifname, const ProcessInfo& client)
    {
        const auto t = parseTitle(client);
        const auto seconds = std::to_string(std::max<long long>(1, settings_.renew.count() / 1000));
        std::vector<std::string> argv{"dhcpcd"};
        if (t && t->ip4Only)
            argv.push_back("-4");
        for (const char* a : {"-w", "-t"})
            argv.push_back(a);
        argv.push_back(seconds);
        argv.push_back(ifname);
        const auto r = service<ProcessRunner>().run(argv, settings_.renew + settings_.command, false);
        if (r.succeeded())
            return NO_ERROR;
        stopAttemptOfPidFile(ifname, t && t->ip4Only);
        return r.timedOut || (r.started && r.exitCode == 1) ? NK_ERROR_NO_DHCP_ANSWER : CommandFailureCode(r);
    }

    // An attempt that forked into the background before the bound ran out has a session of its own,
    // out of reach of the stop of the command's group: its pid file names it, and it is stopped
    // when it is a verified dhcpcd of this interface (a stale file may name any process).
    void stopAttemptOfPidFile(const std::string& ifname, bool ip4Only)
    {
        const std::string file = settings_.dhcpcdRun + "/" + ifname + (ip4Only ? "-4" : "") + ".pid";
        const int pid = std::atoi(ReadTextFile(file, 64).c_str());
        if (pid <= 0)
            return;
        for (const ProcessInfo& p : service<ProcessTable>().sameNetworkNamespace(processNames())) {
            const auto t = p.pid == pid && p.trust == ProcessTrust::Verified ? parseTitle(p) : std::nullopt;
            if (t && t->interface == ifname && service<ProcessTable>().sendSignal(pid, SIGTERM) == 0)
                service<ProcessTable>().waitGone(pid, settings_.stopMs);
        }
    }

    DhcpSettings settings_;
};

} // namespace

std::unique_ptr<ClientDriver> MakeDhcpcdDriver(const DhcpSettings& settings)
{
    return std::make_unique<DhcpcdDriver>(settings);
}

} // namespace platform
