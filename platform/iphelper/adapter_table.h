#pragma once
// The adapters as Linux has them: one per non-loopback interface, put together from the link,
// address and route dumps, and their IP_ADAPTER_INFO chain.

#include "platform/dhcp/dhcp_client.h"
#include "platform/iphelper/ip_helper.h"
#include "platform/iphelper/rtnl_parse.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct AdapterSnapshot {
    int index = 0;
    std::string name;
    std::string description;
    UINT type = MIB_IF_TYPE_OTHER;
    std::vector<std::uint8_t> hardware;
    std::vector<RtnlAddress> addresses; // kernel order
    std::vector<std::uint32_t> gateways; // network byte order
    DhcpLease lease;
};

struct AdapterSources {
    // The hardware model of an interface with a device beneath it, "" when the system does not know it.
    std::function<std::string(const RtnlLink&)> model;
    std::function<DhcpLease(const std::string& name)> lease;
};

UINT AdapterTypeCode(unsigned short arphrdType);

std::vector<AdapterSnapshot> BuildAdapters(const std::vector<RtnlLink>& links,
                                           const std::vector<RtnlAddress>& addresses,
                                           const std::vector<RtnlGateway>& gateways,
                                           const AdapterSources& sources);

// The model named in an interface's udev record ("E:KEY=value" lines).
std::string UdevModel(std::string_view udevRecord);

DWORD AdapterRecordsSize(const std::vector<AdapterSnapshot>& adapters);
// `first` has AdapterRecordsSize bytes: the records, then the address entries beyond the first.
void WriteAdapterRecords(const std::vector<AdapterSnapshot>& adapters, IP_ADAPTER_INFO* first);

} // namespace platform
