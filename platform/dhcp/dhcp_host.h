#pragma once
// What DHCP control asks of the machine beside its clients: whether this process may drive them,
// and the kernel's index of an interface name. A service, so the DHCP tests run the same as root
// and as a user, on interfaces that the test's namespace need not have.

#include <string>
#include <vector>

namespace platform {

struct DhcpHost {
    virtual ~DhcpHost() = default;
    // Root or CAP_NET_ADMIN in the effective set: the clients driven by commands or signals need it.
    virtual bool networkAdminRights() = 0;
    // The kernel's index of each name, in their order; 0 where no such interface exists.
    virtual std::vector<unsigned> interfaceIndices(const std::vector<std::string>& names) = 0;
    static DhcpHost& real();
};

// One interface's index, asked through the service.
unsigned InterfaceIndex(const std::string& name);

} // namespace platform
