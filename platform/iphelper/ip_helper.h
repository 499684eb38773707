#pragma once
// The IP helper service: host-wide network parameters, the adapter table, the interface table and
// DHCP release/renew, filled into the original platform's records. Real implementation on Linux
// (rtnetlink, resolver files, the DHCP client of each interface); tests install a fake.

#include "platform/core/win_types.h"
#include "platform/dhcp/dhcp_client.h"

#include <cstdint>

namespace platform {

constexpr int MAX_HOSTNAME_LEN = 128;
constexpr int MAX_DOMAIN_NAME_LEN = 128;
constexpr int MAX_SCOPE_ID_LEN = 256;
constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr int MAX_ADAPTER_NAME = 128;

constexpr UINT MIB_IF_TYPE_OTHER = 1;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;
constexpr UINT MIB_IF_TYPE_TOKENRING = 9;
constexpr UINT MIB_IF_TYPE_FDDI = 15;
constexpr UINT MIB_IF_TYPE_PPP = 23;
constexpr UINT MIB_IF_TYPE_LOOPBACK = 24;
constexpr UINT MIB_IF_TYPE_SLIP = 28;

struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};

struct FIXED_INFO {
    char HostName[MAX_HOSTNAME_LEN + 4];
    char DomainName[MAX_DOMAIN_NAME_LEN + 4];
    IP_ADDR_STRING* CurrentDnsServer;
    IP_ADDR_STRING DnsServerList;
    UINT NodeType;
    char ScopeId[MAX_SCOPE_ID_LEN + 4];
    UINT EnableRouting;
    UINT EnableProxy;
    UINT EnableDns;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    std::uint32_t LeaseObtained; // seconds since 1970-01-01 00:00 UTC, unsigned
    std::uint32_t LeaseExpires;
};

struct IP_ADAPTER_INDEX_MAP {
    DWORD Index;
    char16_t Name[MAX_ADAPTER_NAME];
};

struct IP_INTERFACE_INFO {
    std::int32_t NumAdapters;
    IP_ADAPTER_INDEX_MAP Adapter[1];
};

struct Ipv6Facts;

struct IpHelper {
    virtual ~IpHelper() = default;
    virtual DWORD GetNetworkParams(FIXED_INFO* info, DWORD* length) = 0;
    virtual DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, DWORD* length) = 0;
    virtual DWORD GetInterfaceInfo(IP_INTERFACE_INFO* info, DWORD* length) = 0;
    virtual DWORD IpReleaseAddress(IP_ADAPTER_INDEX_MAP* adapter) = 0;
    virtual DWORD IpRenewAddress(IP_ADAPTER_INDEX_MAP* adapter) = 0;
    // Either of the two without waiting (DhcpClients::start): `done` runs before this returns when
    // the answer is there at once, else later on this thread's event loop while `context` lives.
    virtual void StartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& adapter, QObject* context,
                                    DhcpDone done)
    {
        (void)context;
        IP_ADAPTER_INDEX_MAP entry = adapter;
        done(action == DhcpAction::Release ? IpReleaseAddress(&entry) : IpRenewAddress(&entry));
    }
    // Whether release and renew may run on the adapter, asked without running either
    // (DhcpClients::checkControl); by default nothing stands in their way.
    virtual void CheckAddressControl(const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpControlDone done)
    {
        (void)adapter;
        (void)context;
        done(DhcpControl{});
    }
    // The IPv6 state beside the records above (ipv6_facts.h). A helper that knows no IPv6 reports
    // none: no adapter, no server.
    virtual DWORD GetIpv6Facts(Ipv6Facts& facts);
    static IpHelper& real();
};

DWORD GetNetworkParams(FIXED_INFO* info, DWORD* length);
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, DWORD* length);
DWORD GetInterfaceInfo(IP_INTERFACE_INFO* info, DWORD* length);
DWORD IpReleaseAddress(IP_ADAPTER_INDEX_MAP* adapter);
DWORD IpRenewAddress(IP_ADAPTER_INDEX_MAP* adapter);
void StartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpDone done);
void CheckAddressControl(const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpControlDone done);
DWORD GetIpv6Facts(Ipv6Facts& facts);

// The Linux implementations behind IpHelper::real(), one file each.
DWORD LinuxGetNetworkParams(FIXED_INFO* info, DWORD* length);
DWORD LinuxGetAdaptersInfo(IP_ADAPTER_INFO* info, DWORD* length);
DWORD LinuxGetInterfaceInfo(IP_INTERFACE_INFO* info, DWORD* length);
DWORD LinuxIpReleaseAddress(IP_ADAPTER_INDEX_MAP* adapter);
DWORD LinuxIpRenewAddress(IP_ADAPTER_INDEX_MAP* adapter);
void LinuxStartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpDone done);
void LinuxCheckAddressControl(const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpControlDone done);

} // namespace platform
