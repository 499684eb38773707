#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/dhcp/dhcp_host.h"

#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <string_view>
#include <sys/stat.h>

namespace platform {

namespace {

bool isNetworkd(const ProcessInfo& p)
{
    return p.comm == "systemd-network" || (!p.argv.empty() && ProgramName(p.argv[0]) == "systemd-networkd");
}

// Whether the interface is administratively up: "networkctl down" clears the flag.
bool isUp(const std::string& ifname)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return true;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_name && ifname == a->ifa_name)
            return (a->ifa_flags & IFF_UP) != 0;
    return true;
}

// systemd-networkd keeps the DHCPv4 lease of an interface in a file named by its index. It has no
// release of its own: "networkctl down" stops its DHCP client with the link, which by default
// gives the lease back, and "networkctl up" brings both back. Those two set the link
// through rtnetlink and need root; "networkctl renew" asks networkd, where polkit decides.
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

    bool controlledThroughService() const override { return true; }

    DWORD release(const std::string& ifname, const ProcessInfo&) override
    {
        const Verb verb = verbFor(DhcpAction::Release, ifname);
        return verb.refused != NO_ERROR ? verb.refused : networkctl(verb.name, ifname);
    }

    // Returns once networkd took the request; it renews (or, after a release, starts its DHCP
    // client with the link) in the background.
    DWORD renew(const std::string& ifname, const ProcessInfo&) override
    {
        const Verb verb = verbFor(DhcpAction::Renew, ifname);
        return verb.refused != NO_ERROR ? verb.refused : networkctl(verb.name, ifname);
    }

    // Polkit's answer to "networkctl renew" is heard only by asking it to renew: allowed here.
    void checkControl(const std::string& ifname, const ProcessInfo&, QObject*, DhcpControlDone done) override
    {
        done(DhcpControl{name(), verbFor(DhcpAction::Release, ifname).refused,
                         verbFor(DhcpAction::Renew, ifname).refused});
    }

private:
    struct Verb {
        const char* name;
        DWORD refused; // NO_ERROR when this process may try it
    };

    // What an action asks networkctl for, and whether this process may: moving the link takes root.
    static Verb verbFor(DhcpAction action, const std::string& ifname)
    {
        const char* verb = action == DhcpAction::Release ? "down" : isUp(ifname) ? "renew" : "up";
        const bool needsRoot = verb != std::string_view("renew");
        return {verb, needsRoot && !HasNetworkAdminRights() ? NK_ERROR_DHCP_NEEDS_ROOT : NO_ERROR};
    }

    DWORD networkctl(const char* verb, const std::string& ifname) const
    {
        const auto r = service<ProcessRunner>().run({"networkctl", verb, ifname}, settings_.command, true);
        return r.succeeded() ? NO_ERROR : CommandFailureCode(r);
    }

    std::string leaseFile(const std::string& ifname) const
    {
        return settings_.networkdLeases + "/" + std::to_string(InterfaceIndex(ifname));
    }

    DhcpSettings settings_;
};

} // namespace

std::unique_ptr<ClientDriver> MakeNetworkdDriver(const DhcpSettings& settings)
{
    return std::make_unique<NetworkdDriver>(settings);
}

} // namespace platform
