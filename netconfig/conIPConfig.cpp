/*
 * Reads the host's network settings and its adapters into a snapshot that the getters serve until
 * the next Refresh. Each half asks the IP helper for a size, allocates a buffer and fills it, then
 * copies the values out before the buffer goes. The read methods return platform codes, which
 * Refresh turns into exceptions. The host comes first, so a failure there leaves the adapters of
 * the previous snapshot in place.
 */
#include "netconfig/conIPConfig.h"

#include "netconfig/record_buffer.h"
#include "netconfig/record_text.h"
#include "platform/core/system_message.h"

#include <algorithm>
#include <array>
#include <ctime>

using namespace platform;

namespace {

// Indexed by the node type code. The empty texts keep the later names in position: 4 is "Mixed"
// and 8 is "Hybrid", while 9 is out of range.
constexpr std::array<const char*, 9> NodeTypeNames = {
    "UNKNOWN", "Broadcast", "Peer To Peer", "", "Mixed", "", "", "", "Hybrid",
};

std::string NodeTypeName(UINT code)
{
    if (code >= NodeTypeNames.size())
        throw ERangeError();
    return NodeTypeNames[code];
}

std::string Substitute(const std::string& format, const std::string& argument)
{
    // Only the first "%s" is replaced, and the inserted text is not scanned again, so a "%" in an
    // adapter's description stays as it is.
    std::string text = format;
    if (auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

} // namespace

EconIPConfigError::EconIPConfigError(const std::string& message) : Exception(message) {}

EconIPConfigError::EconIPConfigError(const std::string& format, const std::string& argument)
    : Exception(Substitute(format, argument))
{
}

TconIPConfig::TconIPConfig() = default;
TconIPConfig::~TconIPConfig() = default;

TconAdapterInfo* TconIPConfig::Adapters(int index) const
{
    if (index < 0 || index >= AdapterCount())
        throw EListError(index);
    // The list keeps ownership. The pointer is valid only until a refresh replaces the adapters or
    // this object is destroyed.
    return FAdapters[static_cast<std::size_t>(index)].get();
}

void TconIPConfig::Refresh()
{
    if (DWORD r = ReadHostInfo(); r != NO_ERROR)
        throw EconIPConfigError("Problem getting Host info:\r%s", SystemMessageText(r));
    if (DWORD r = ReadAdaptersInfo(); r != NO_ERROR)
        throw EconIPConfigError("Problem getting Adapters info:\r%s", SystemMessageText(r));
}

DWORD TconIPConfig::ReadHostInfo()
{
    DWORD length = 0;
    DWORD r = GetNetworkParams(nullptr, &length);
    // Asking with no buffer should report an overflow and the size needed; another code goes back
    // to Refresh unchanged.
    if (r != ERROR_BUFFER_OVERFLOW)
        return r;
    // Never smaller than the record itself, so a short length cannot make us read past the buffer.
    TconRecordBuffer buffer(std::max<DWORD>(length, sizeof(FIXED_INFO)));
    r = GetNetworkParams(buffer.as<FIXED_INFO>(), &length);
    if (r != NO_ERROR)
        return r;
    FillHostInfo(*buffer.as<FIXED_INFO>());
    return NO_ERROR;
}

// The order matters: a node type outside the table stops here with the texts already replaced.
void TconIPConfig::FillHostInfo(const FIXED_INFO& info)
{
    FHostName = conrecord::Trimmed(conrecord::ArrayText(info.HostName));
    FDomainName = conrecord::Trimmed(conrecord::ArrayText(info.DomainName));
    FScopeID = conrecord::Trimmed(conrecord::ArrayText(info.ScopeId));
    // May throw ERangeError. The flags and DNS servers below then keep their old values, and
    // Refresh ends before it reads the adapters.
    FNodeType = NodeTypeName(info.NodeType);
    FEnableRouting = info.EnableRouting != 0;
    FEnableProxy = info.EnableProxy != 0;
    FEnableDNS = info.EnableDns != 0;
    FDNSServers = conrecord::ChainAddresses(info.DnsServerList);
}

DWORD TconIPConfig::ReadAdaptersInfo()
{
    DWORD length = 0;
    DWORD r = GetAdaptersInfo(nullptr, &length);
    if (r == NO_ERROR)
        return NO_ERROR;
    // Whatever the first call's failure code was, the second call decides what is returned.
    TconRecordBuffer buffer(length);
    r = GetAdaptersInfo(buffer.as<IP_ADAPTER_INFO>(), &length);
    if (r != NO_ERROR)
        return r;
    // Done only once the new records are in hand, so a failed read keeps the old adapters. This
    // destroys them, and pointers obtained from Adapters() with them.
    FAdapters.clear();
    // The zone as it is now, not as it was when the program started; once, as it reads a file.
    ::tzset();
    // The Next links point into the buffer, which must therefore outlive the loop.
    for (const IP_ADAPTER_INFO* record = buffer.as<IP_ADAPTER_INFO>(); record; record = record->Next)
        FAdapters.push_back(std::make_unique<TconAdapterInfo>(*record));
    return NO_ERROR;
}
