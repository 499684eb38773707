/*
 * Releases and renews an adapter's DHCP lease, either waiting for the result or reporting it to a
 * callback. The actions first require DHCP, then have FindInterface read the system's interface
 * table anew and pick the entry whose key equals FAdapterName, and pass that entry to the
 * platform. CheckAddressControl follows the same path but turns both obstacles into a default
 * answer instead of an exception.
 */
#include "netconfig/conIPConfig.h"

#include "netconfig/record_buffer.h"
#include "platform/core/code_page.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

using namespace platform;

namespace {

// A Windows adapter GUID, "{8-4-4-4-12 hex digits}".
bool IsGuid(std::string_view text)
{
    constexpr std::string_view form = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != form.size())
        return false;
    // An "x" in the form accepts any hex digit; braces and hyphens must match exactly. The cast is
    // needed because isxdigit is undefined for negative char values.
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'x' ? !std::isxdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
            return false;
    return true;
}

// An interface entry's matching key: the GUID that ends a Windows name ("\DEVICE\TCPIP_{GUID}"),
// otherwise the whole name, as the kernel's names may hold any "{".
std::string MatchingKey(const IP_ADAPTER_INDEX_MAP& entry)
{
    const std::string name = WideToCodePage(entry.Name, MAX_ADAPTER_NAME);
    // 32 digits, 4 hyphens and 2 braces. "\DEVICE\TCPIP_{GUID}" has 52 characters, so its key
    // starts at position 14; "eth0" is too short and is its own key.
    constexpr std::size_t guidLength = 38;
    if (name.size() >= guidLength && IsGuid(std::string_view(name).substr(name.size() - guidLength)))
        return name.substr(name.size() - guidLength);
    return name;
}

// The entries that NumAdapters announces, but never more than the buffer holds.
std::size_t EntriesIn(const TconRecordBuffer& buffer)
{
    const std::size_t header = offsetof(IP_INTERFACE_INFO, Adapter);
    // Below this length even NumAdapters could lie outside the buffer.
    if (buffer.length() < header)
        return 0;
    const std::size_t fit = (buffer.length() - header) / sizeof(IP_ADAPTER_INDEX_MAP);
    const auto announced = buffer.as<IP_INTERFACE_INFO>()->NumAdapters;
    // If 5 are announced and 3 fit, the result is 3. A negative count is caught before the cast
    // would make it huge.
    return announced <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(announced), fit);
}

} // namespace

void TconAdapterInfo::CheckDHCP(DhcpAction action) const
{
    if (FDHCPEnabled)
        return;
    if (action == DhcpAction::Release)
        throw EconIPConfigError("Unable to release IP address, this adapter isnt using DHCP:\r%s", FDescription);
    throw EconIPConfigError("Unable to renew DHCP lease, this adapter isnt using DHCP:\r%s", FDescription);
}

DWORD TconAdapterInfo::ReleaseAddress()
{
    CheckDHCP(DhcpAction::Release);
    IP_ADAPTER_INDEX_MAP adapter = FindInterface();
    return IpReleaseAddress(&adapter);
}

DWORD TconAdapterInfo::RenewAddress()
{
    CheckDHCP(DhcpAction::Renew);
    IP_ADAPTER_INDEX_MAP adapter = FindInterface();
    return IpRenewAddress(&adapter);
}

void TconAdapterInfo::StartAddressAction(DhcpAction action, QObject* context, DhcpDone done)
{
    CheckDHCP(action);
    // Qualified because the plain name would find this member function. FindInterface throws to
    // the caller before anything is started.
    platform::StartAddressAction(action, FindInterface(), context, std::move(done));
}

void TconAdapterInfo::CheckAddressControl(QObject* context, DhcpControlDone done)
{
    if (!FDHCPEnabled)
        return done(DhcpControl{});
    // Declared outside the try block so that only FindInterface's errors are caught, not those of
    // the platform call below.
    IP_ADAPTER_INDEX_MAP adapter{};
    try {
        adapter = FindInterface();
    } catch (const EconIPConfigError&) {
        return done(DhcpControl{});
    }
    platform::CheckAddressControl(adapter, context, std::move(done));
}

IP_ADAPTER_INDEX_MAP TconAdapterInfo::FindInterface()
{
    DWORD length = 0;
    // The first call only asks for the size, so "insufficient buffer" is the one good answer.
    if (GetInterfaceInfo(nullptr, &length) != ERROR_INSUFFICIENT_BUFFER)
        throw EconIPConfigError("GetInterfaceInfo failed.");
    TconRecordBuffer buffer(length);
    // There is no retry: if the table has outgrown the buffer since the first call, this throws.
    if (GetInterfaceInfo(buffer.as<IP_INTERFACE_INFO>(), &length) != NO_ERROR)
        throw EconIPConfigError("GetInterfaceInfo failed.");
    const std::size_t count = EntriesIn(buffer);
    for (std::size_t i = 0; i < count; ++i) {
        const IP_ADAPTER_INDEX_MAP& entry = buffer.as<IP_INTERFACE_INFO>()->Adapter[i];
        // The comparison is case-sensitive. The entry is returned by value, as the buffer ends
        // with this function.
        if (MatchingKey(entry) == FAdapterName)
            return entry;
    }
    throw EconIPConfigError("Unable to find interface for this adapter:\r%s", FDescription);
}
