#include "platform/dhcp/dhcp_client.h"

#include "platform/iphelper/ip_helper.h"

// Placeholder until the DHCP clients land.
namespace platform {

namespace {
struct NoDhcpClients final : DhcpClients {
    DhcpLease lease(const std::string&) override { return {}; }
    DWORD release(const std::string&) override { return ERROR_NOT_SUPPORTED; }
    DWORD renew(const std::string&) override { return ERROR_NOT_SUPPORTED; }
};
} // namespace

DhcpClients& DhcpClients::real()
{
    static NoDhcpClients clients;
    return clients;
}

DWORD LinuxGetInterfaceInfo(IP_INTERFACE_INFO*, DWORD*) { return ERROR_NOT_SUPPORTED; }
DWORD LinuxIpReleaseAddress(IP_ADAPTER_INDEX_MAP*) { return ERROR_NOT_SUPPORTED; }
DWORD LinuxIpRenewAddress(IP_ADAPTER_INDEX_MAP*) { return ERROR_NOT_SUPPORTED; }

} // namespace platform
