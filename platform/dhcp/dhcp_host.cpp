#include "platform/dhcp/dhcp_host.h"

#include "platform/dhcp/kernel_interfaces.h"
#include "platform/files/text_file.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

constexpr unsigned kCapNetAdmin = 12;

class LinuxDhcpHost final : public DhcpHost {
public:
    bool networkAdminRights() override
    {
        if (::geteuid() == 0)
            return true;
        std::istringstream status(ReadTextFile("/proc/self/status", 64u << 10));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("CapEff:", 0) == 0) {
                const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
                return (caps >> kCapNetAdmin) & 1;
            }
        }
        return false;
    }
    std::vector<unsigned> interfaceIndices(const std::vector<std::string>& names) override
    {
        return KernelInterfaceIndices(names);
    }
};

} // namespace

DhcpHost& DhcpHost::real()
{
    static LinuxDhcpHost host;
    return host;
}

} // namespace platform
