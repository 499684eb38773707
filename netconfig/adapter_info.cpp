/*
 * Converts one adapter record of the IP helper into plain strings, lists, flags and local times.
 * All the work happens in the constructor, which copies what it needs, so the record may be freed
 * afterwards. FormatMACAddress and LeaseToDateTime are helpers without state of their own, though
 * the latter depends on the process's time zone.
 */
#include "netconfig/conIPConfig.h"

#include "netconfig/record_text.h"

#include <cstdio>
#include <ctime>

using namespace platform;

namespace {

std::string AdapterTypeName(UINT code)
{
    switch (code) {
    case MIB_IF_TYPE_OTHER: return "Other";
    case MIB_IF_TYPE_ETHERNET: return "Ethernet";
    case MIB_IF_TYPE_TOKENRING: return "Token Ring";
    case MIB_IF_TYPE_FDDI: return "FDDI";
    case MIB_IF_TYPE_PPP: return "PPP";
    case MIB_IF_TYPE_LOOPBACK: return "Loopback";
    case MIB_IF_TYPE_SLIP: return "SLIP";
    default: return "UNKNOWN";
    }
}

const char* const NoAddress = "000.000.000.000";

} // namespace

TconAdapterInfo::TconAdapterInfo(const IP_ADAPTER_INFO& info)
{
    FAdapterName = conrecord::Trimmed(conrecord::ArrayText(info.AdapterName));
    FDescription = conrecord::Trimmed(conrecord::ArrayText(info.Description));
    FMACAddress = FormatMACAddress(info.Address, info.AddressLength);
    FIndex = static_cast<std::int32_t>(info.Index);
    FAdapterType = AdapterTypeName(info.Type);
    // These stand whenever the record names no current address, so the two texts are not empty in
    // that case.
    FCurrentIPAddress = NoAddress;
    FCurrentSubnetMask = NoAddress;
    FDHCPEnabled = info.DhcpEnabled != 0;
    if (const IP_ADDR_STRING* current = info.CurrentIpAddress) {
        FCurrentIPAddress = conrecord::ArrayText(current->IpAddress.String);
        FCurrentSubnetMask = conrecord::ArrayText(current->IpMask.String);
    }
    FIPAddresses = conrecord::ChainAddresses(info.IpAddressList);
    FSubnetMasks = conrecord::ChainMasks(info.IpAddressList);
    FGateways = conrecord::ChainAddresses(info.GatewayList);
    FDHCPServers = conrecord::ChainAddresses(info.DhcpServer);
    FPrimaryWINSServers = conrecord::ChainAddresses(info.PrimaryWinsServer);
    FSecondaryWINSServers = conrecord::ChainAddresses(info.SecondaryWinsServer);
    FLeaseObtained = LeaseToDateTime(info.LeaseObtained);
    FLeaseExpires = LeaseToDateTime(info.LeaseExpires);
}

TconAdapterInfo::~TconAdapterInfo() = default;

std::string TconAdapterInfo::FormatMACAddress(const BYTE* bytes, UINT length)
{
    // An adapter without a hardware address gets six zero bytes as its text.
    if (length == 0)
        return "00-00-00-00-00-00";
    std::string text;
    // The record's array holds no more than MAX_ADAPTER_ADDRESS_LENGTH bytes, whatever length
    // claims. Bytes 0, 26 and 43 give "00-1A-2B".
    for (UINT i = 0; i < length && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (!text.empty())
            text += '-';
        text += hex;
    }
    return text;
}

// The wall clock of that instant under the zone's own rules, so daylight saving time counts only
// when it was in force then. The zone is the one the last refresh read (see ReadAdaptersInfo).
TconDateTime TconAdapterInfo::LeaseToDateTime(std::uint32_t seconds)
{
    // Widened from an unsigned value, so with a 64-bit time_t, times past January 2038 do not turn
    // negative.
    const std::time_t utc = static_cast<std::time_t>(seconds);
    std::tm local{};
    // local_seconds counts wall-clock time, so the zone's offset is added: 0 seconds in a zone one
    // hour ahead of UTC becomes 3600, which is 01:00 on 1 January 1970. If the conversion fails,
    // the offset is 0 and the time stays in UTC.
    const long offset = ::localtime_r(&utc, &local) ? local.tm_gmtoff : 0;
    return TconDateTime{std::chrono::seconds{static_cast<long long>(utc) + offset}};
}
