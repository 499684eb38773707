/*
 * Ties an interface to the NetworkManager process behind it, reads the lease that its internal
 * client left on disk, and hands release, renew and permission checks to the D-Bus functions. A
 * process counts only when a lease file for the interface exists too, so find() and lease() both
 * rest on the directory scan in leaseFile(). The actions take the process that find() returned,
 * because its pid is part of the identity the bus owner must match. release() and renew() wait in
 * a local event loop, while start() and checkControl() report through a callback.
 */
#include "platform/dhcp/client_driver.h"

#include "platform/dhcp/network_manager_bus.h"

#include <dirent.h>
#include <memory>

namespace platform {

namespace {

bool isNetworkManager(const ProcessInfo& p)
{
    return p.comm == "NetworkManager" || (!p.argv.empty() && ProgramName(p.argv[0]) == "NetworkManager");
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test must come first: for a shorter s the subtraction would wrap around, and
    // compare() throws when its position lies past the end.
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

    // Through NetworkManager's D-Bus interface, where polkit decides: no root needed.
    bool controlledThroughService() const override { return true; }

    DWORD release(const std::string& ifname, const ProcessInfo& client) override
    {
        return RunNetworkManagerAction(DhcpAction::Release, peer(client), ifname, bounds());
    }

    DWORD renew(const std::string& ifname, const ProcessInfo& client) override
    {
        return RunNetworkManagerAction(DhcpAction::Renew, peer(client), ifname, bounds());
    }

    void start(DhcpAction action, const std::string& ifname, const ProcessInfo& client, QObject* context,
               DhcpDone done) override
    {
        StartNetworkManagerAction(action, peer(client), ifname, bounds(), context, std::move(done));
    }

    void checkControl(const std::string&, const ProcessInfo& client, QObject* context, DhcpControlDone done) override
    {
        // One permission covers both actions, so r is given as the answer for each. The name is
        // copied into the lambda, which then needs nothing of this driver when the reply arrives.
        StartNetworkManagerCheck(peer(client), {settings_.command, settings_.command}, context,
                                 [name = name(), done = std::move(done)](DWORD r) { done(DhcpControl{name, r, r}); });
    }

private:
    NetworkManagerPeer peer(const ProcessInfo& client) const
    {
        return {settings_.systemBus, settings_.systemServiceUid, client.pid};
    }
    // A call that polkit may answer only after the user typed a password.
    NetworkManagerBounds bounds() const { return {settings_.renew + settings_.command, settings_.renew}; }

    std::string leaseFile(const std::string& ifname) const
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(settings_.networkManagerDb.c_str()), ::closedir);
        const std::string tail = "-" + ifname + ".lease";
        // A directory that cannot be opened leaves dir null, so the loop is skipped and the empty
        // path makes find() report no client.
        while (dir) {
            const dirent* e = ::readdir(dir.get());
            if (!e)
                break;
            const std::string file = e->d_name;
            // For eth0 the tail is "-eth0.lease"; its leading hyphen keeps a file ending in
            // "-veth0.lease" from matching.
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
