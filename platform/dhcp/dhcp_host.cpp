/*
 * Answers the rights and index questions of DHCP control from the running system, through one
 * stateless object built on first use.
 */
#include "platform/dhcp/dhcp_host.h"

#include "platform/core/raw_capability.h"
#include "platform/core/service.h"
#include "platform/dhcp/kernel_interfaces.h"

#include <linux/capability.h>
#include <unistd.h>

namespace platform {

namespace {

class LinuxDhcpHost final : public DhcpHost {
public:
    bool networkAdminRights() override { return ::geteuid() == 0 || HasEffectiveCapability(CAP_NET_ADMIN); }
    std::vector<unsigned> interfaceIndices(const std::vector<std::string>& names) override
    {
        return KernelInterfaceIndices(names);
    }
};

} // namespace

unsigned InterfaceIndex(const std::string& name)
{
    // One name goes in, so one index must come back: front() relies on the service returning an
    // element per name.
    return service<DhcpHost>().interfaceIndices({name}).front();
}

DhcpHost& DhcpHost::real()
{
    static LinuxDhcpHost host;
    return host;
}

} // namespace platform
