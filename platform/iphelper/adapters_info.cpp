#include "platform/core/service.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/files/text_file.h"
#include "platform/iphelper/adapter_table.h"
#include "platform/iphelper/record_fill.h"
#include "platform/iphelper/rtnl_dump.h"

#include <unordered_map>
#include <utility>

namespace platform {

namespace {

std::string HardwareModel(const RtnlLink& link)
{
    return UdevModel(ReadTextFile("/run/udev/data/n" + std::to_string(link.index), 64 * 1024));
}

DWORD ReadAdapters(std::vector<AdapterSnapshot>& adapters)
{
    // Kept between refreshes: a dump of a thousand links is a megabyte, and fresh memory for it
    // each time costs more in page faults than reading it.
    static thread_local std::string links, addresses, routes;
    if (DWORD r = DumpRtnl(RtnlTable::Links, links); r != NO_ERROR)
        return r;
    if (DWORD r = DumpRtnl(RtnlTable::Addresses, addresses); r != NO_ERROR)
        return r;
    if (DWORD r = DumpRtnl(RtnlTable::Routes, routes); r != NO_ERROR)
        return r;
    const std::vector<RtnlLink> linkList = ParseRtnlLinks(links);
    // One look at the DHCP clients for all interfaces: a look per interface costs a scan each.
    std::vector<std::string> names;
    names.reserve(linkList.size());
    for (const RtnlLink& link : linkList)
        names.push_back(link.name);
    const std::vector<DhcpLease> found = service<DhcpClients>().leases(names);
    std::unordered_map<std::string, DhcpLease> leaseOf;
    for (std::size_t i = 0; i < names.size() && i < found.size(); ++i)
        leaseOf.emplace(names[i], found[i]);
    AdapterSources sources;
    sources.model = HardwareModel;
    sources.lease = [&leaseOf](const std::string& name) {
        const auto it = leaseOf.find(name);
        return it == leaseOf.end() ? DhcpLease{} : it->second;
    };
    adapters = BuildAdapters(linkList, ParseRtnlAddresses(addresses), ParseRtnlDefaultGateways(routes), sources);
    return NO_ERROR;
}

} // namespace

DWORD LinuxGetAdaptersInfo(IP_ADAPTER_INFO* info, DWORD* length)
{
    if (!length)
        return ERROR_INVALID_PARAMETER;
    // No adapters is the empty chain, not an error: the size query learns a length of 0, and the
    // call that follows with no buffer succeeds with nothing in it.
    static thread_local bool emptySizeGiven = false;
    const bool sizeGiven = std::exchange(emptySizeGiven, false);
    std::vector<AdapterSnapshot> adapters;
    if (DWORD r = ReadAdapters(adapters); r != NO_ERROR)
        return r;
    if (adapters.empty()) {
        if (info != nullptr)
            return ERROR_NO_DATA; // a record buffer would be read as a record
        *length = 0;
        emptySizeGiven = !sizeGiven;
        return sizeGiven ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
    }
    return FillSized(info, length, AdapterRecordsSize(adapters),
                     [&](IP_ADAPTER_INFO* buffer) { WriteAdapterRecords(adapters, buffer); });
}

} // namespace platform
