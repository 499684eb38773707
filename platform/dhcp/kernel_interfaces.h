#pragma once
// The interfaces the kernel reports in our network namespace. Commands and signals act only on
// a name found here.

#include <string>
#include <vector>

namespace platform {

struct KernelInterface {
    unsigned index = 0;
    std::string name;
};

// Every interface but loopback, in index order: the adapters of the snapshot.
std::vector<KernelInterface> NonLoopbackInterfaces();

// The kernel's index of each name, in their order, with one socket for all; 0 where no such
// interface exists. Callers ask through the DhcpHost service (platform/dhcp/dhcp_host.h).
std::vector<unsigned> KernelInterfaceIndices(const std::vector<std::string>& names);

// A name that may stand on a control command's line: one the kernel knows, and that no program
// could take for an option.
bool UsableOnCommandLine(const std::string& name);

} // namespace platform
