/*
 * Joins the parsed link, address and gateway lists into one snapshot per non-loopback interface,
 * then lays the snapshots out as a chain of IP_ADAPTER_INFO records in one block. BuildAdapters
 * makes the snapshots and asks the AdapterSources callbacks for model and lease.
 * AdapterRecordsSize tells how many bytes the block takes, and WriteAdapterRecords fills it. Both
 * must be given the same unchanged list, because the writer clears and fills exactly the size
 * computed from it.
 */
#include "platform/iphelper/adapter_table.h"

#include "platform/iphelper/record_fill.h"

#include <net/if_arp.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace platform {

// The plain, compressed and IPv6 SLIP types share one code, and a type without a case of its own
// becomes MIB_IF_TYPE_OTHER.
UINT AdapterTypeCode(unsigned short arphrdType)
{
    switch (arphrdType) {
    case ARPHRD_ETHER: return MIB_IF_TYPE_ETHERNET;
    case ARPHRD_IEEE802_TR: return MIB_IF_TYPE_TOKENRING;
    case ARPHRD_FDDI: return MIB_IF_TYPE_FDDI;
    case ARPHRD_PPP: return MIB_IF_TYPE_PPP;
    case ARPHRD_LOOPBACK: return MIB_IF_TYPE_LOOPBACK;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6: return MIB_IF_TYPE_SLIP;
    default: return MIB_IF_TYPE_OTHER;
    }
}

namespace {

// The description falls back in steps: the link's alias, then the device model, then the interface
// name.
AdapterSnapshot MakeAdapter(const RtnlLink& link, const AdapterSources& sources)
{
    AdapterSnapshot adapter;
    adapter.index = link.index;
    adapter.name = link.name;
    adapter.description = link.alias;
    // Only a real device has a model; udev's records, keyed by index, may belong to another
    // namespace's interface of the same index.
    if (adapter.description.empty() && link.hasDevice && sources.model)
        adapter.description = sources.model(link);
    if (adapter.description.empty())
        adapter.description = link.name;
    adapter.type = AdapterTypeCode(link.type);
    adapter.hardware = link.hardware;
    if (sources.lease)
        adapter.lease = sources.lease(link.name);
    return adapter;
}

} // namespace

std::vector<AdapterSnapshot> BuildAdapters(const std::vector<RtnlLink>& links,
                                           const std::vector<RtnlAddress>& addresses,
                                           const std::vector<RtnlGateway>& gateways,
                                           const AdapterSources& sources)
{
    std::vector<AdapterSnapshot> adapters;
    std::vector<std::size_t> position; // by interface index, to keep the joins linear
    for (const RtnlLink& link : links) {
        if (link.type == ARPHRD_LOOPBACK || link.index <= 0)
            continue;
        // Interface indexes can have gaps, so slots without an adapter hold SIZE_MAX. With links 2
        // and 5, `position` grows to six slots, where slot 2 holds 0 and slot 5 holds 1.
        if (position.size() <= static_cast<std::size_t>(link.index))
            position.resize(static_cast<std::size_t>(link.index) + 1, SIZE_MAX);
        position[static_cast<std::size_t>(link.index)] = adapters.size();
        adapters.push_back(MakeAdapter(link, sources));
    }
    // Null for an index that got no adapter, which drops the addresses and gateways of loopback.
    // The pointer stays valid because `adapters` no longer grows once the joins begin.
    auto find = [&](int index) -> AdapterSnapshot* {
        if (index <= 0 || static_cast<std::size_t>(index) >= position.size() ||
            position[static_cast<std::size_t>(index)] == SIZE_MAX)
            return nullptr;
        return &adapters[position[static_cast<std::size_t>(index)]];
    };
    for (const RtnlAddress& address : addresses)
        if (AdapterSnapshot* adapter = find(address.index))
            adapter->addresses.push_back(address);
    for (const RtnlGateway& gateway : gateways)
        if (AdapterSnapshot* adapter = find(gateway.index))
            adapter->gateways.push_back(gateway.gateway);
    return adapters;
}

std::string UdevModel(std::string_view udevRecord)
{
    std::string fromDatabase, fromDevice;
    std::istringstream lines{std::string(udevRecord)};
    for (std::string line; std::getline(lines, line);) {
        // 25 and 11 are the prefix lengths with the "=" included, so substr leaves the bare value.
        // If a key comes twice, its last line counts.
        if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0)
            fromDatabase = line.substr(25);
        else if (line.rfind("E:ID_MODEL=", 0) == 0)
            fromDevice = line.substr(11);
    }
    // The database's name wins whatever the order of the lines; the device's own is the fallback.
    return fromDatabase.empty() ? fromDevice : fromDatabase;
}

namespace {

// The first address and the first gateway sit inside the record, so only the others need room
// behind it: 3 addresses and 1 gateway give 2 + 0 = 2. The test for 0 keeps the unsigned
// subtraction from wrapping.
std::size_t ExtraEntries(const AdapterSnapshot& adapter)
{
    auto beyondFirst = [](std::size_t n) { return n > 0 ? n - 1 : 0; };
    return beyondFirst(adapter.addresses.size()) + beyondFirst(adapter.gateways.size());
}

// Fills the embedded entry, then takes entries from `spare` for the rest of the list.
template <class Item, class Write>
void WriteList(IP_ADDR_STRING& first, IP_ADDR_STRING*& spare, const std::vector<Item>& items, Write write)
{
    IP_ADDR_STRING* entry = &first;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // `spare` is a reference, so the next list, and the next adapter, go on where this one
            // stopped. The last entry's Next stays null from the clearing in WriteAdapterRecords.
            entry->Next = spare++;
            entry = entry->Next;
        }
        write(*entry, items[i]);
    }
}

void WriteAdapter(const AdapterSnapshot& adapter, IP_ADAPTER_INFO& record, IP_ADDR_STRING*& spare)
{
    SetArrayText(record.AdapterName, adapter.name);
    SetArrayText(record.Description, adapter.description);
    // A hardware address longer than the field is cut, and the copy uses the same clipped length.
    record.AddressLength = static_cast<UINT>(std::min<std::size_t>(adapter.hardware.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::copy_n(adapter.hardware.begin(), record.AddressLength, record.Address);
    record.Index = static_cast<DWORD>(adapter.index);
    record.ComboIndex = record.Index;
    record.Type = adapter.type;
    WriteList(record.IpAddressList, spare, adapter.addresses, [](IP_ADDR_STRING& entry, const RtnlAddress& a) {
        SetArrayText(entry.IpAddress.String, DottedAddress(a.address));
        SetArrayText(entry.IpMask.String, DottedMask(a.prefixLength));
    });
    // Without addresses the embedded entry stays zeroed and this pointer is null.
    record.CurrentIpAddress = adapter.addresses.empty() ? nullptr : &record.IpAddressList;
    WriteList(record.GatewayList, spare, adapter.gateways, [](IP_ADDR_STRING& entry, std::uint32_t g) {
        SetArrayText(entry.IpAddress.String, DottedAddress(g));
    });
    record.DhcpEnabled = adapter.lease.managed;
    SetArrayText(record.DhcpServer.IpAddress.String, adapter.lease.server);
    record.LeaseObtained = adapter.lease.obtained;
    record.LeaseExpires = adapter.lease.expires;
}

} // namespace

DWORD AdapterRecordsSize(const std::vector<AdapterSnapshot>& adapters)
{
    std::size_t entries = 0;
    for (const AdapterSnapshot& adapter : adapters)
        entries += ExtraEntries(adapter);
    return static_cast<DWORD>(adapters.size() * sizeof(IP_ADAPTER_INFO) + entries * sizeof(IP_ADDR_STRING));
}

void WriteAdapterRecords(const std::vector<AdapterSnapshot>& adapters, IP_ADAPTER_INFO* first)
{
    std::memset(static_cast<void*>(first), 0, AdapterRecordsSize(adapters));
    // The spare entries start right behind the last record; their number is the sum of
    // ExtraEntries, as counted in the size.
    IP_ADDR_STRING* spare = reinterpret_cast<IP_ADDR_STRING*>(first + adapters.size());
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        WriteAdapter(adapters[i], first[i], spare);
        first[i].Next = i + 1 < adapters.size() ? &first[i + 1] : nullptr;
    }
}

} // namespace platform
