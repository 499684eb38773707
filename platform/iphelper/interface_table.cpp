/*
 * Lists the non-loopback interfaces as an index map, and runs DHCP release, renew and control
 * checks on entries of such a map. Each operation turns its entry back into an interface name and
 * reaches the DhcpClients service only if that name still has the entry's index. Otherwise it
 * reports NK_ERROR_NO_SUCH_INTERFACE, as the return value or through the `done` callback.
 */
#include "platform/iphelper/ip_helper.h"

#include "platform/core/code_page.h"
#include "platform/core/service.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/dhcp_host.h"
#include "platform/dhcp/kernel_interfaces.h"

#include <cstddef>

namespace platform {

namespace {

// Counting from the offset of Adapter keeps the array's declared part from being added twice. An
// empty table still has room for one entry.
DWORD tableSize(size_t entries)
{
    return static_cast<DWORD>(offsetof(IP_INTERFACE_INFO, Adapter) +
                              (entries ? entries : 1) * sizeof(IP_ADAPTER_INDEX_MAP));
}

// The interface an entry names, if the kernel still has it under the same index.
std::string interfaceOf(const IP_ADAPTER_INDEX_MAP* adapter)
{
    const std::string name = WideToCodePage(adapter->Name, MAX_ADAPTER_NAME);
    // Comparing the index keeps the operation off another interface that has since taken the name.
    return InterfaceIndex(name) == adapter->Index ? name : std::string();
}

template <class Operation>
DWORD onInterface(const IP_ADAPTER_INDEX_MAP* adapter, Operation operation)
{
    if (adapter == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::string name = interfaceOf(adapter);
    return name.empty() ? NK_ERROR_NO_SUCH_INTERFACE : operation(name);
}

} // namespace

// Each entry's Name is the kernel's interface name itself, which is the adapter's AdapterName,
// so the lookup by name finds its adapter.
DWORD LinuxGetInterfaceInfo(IP_INTERFACE_INFO* info, DWORD* length)
{
    if (length == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto interfaces = NonLoopbackInterfaces();
    const DWORD needed = tableSize(interfaces.size());
    // Interfaces are listed anew on each call, so a length learned earlier can be too short by
    // now; the caller then gets the new one.
    if (info == nullptr || *length < needed) {
        *length = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    info->NumAdapters = static_cast<std::int32_t>(interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i) {
        IP_ADAPTER_INDEX_MAP& entry = info->Adapter[i];
        entry = IP_ADAPTER_INDEX_MAP{};
        entry.Index = interfaces[i].index;
        CodePageToWide(interfaces[i].name, entry.Name, MAX_ADAPTER_NAME);
    }
    return NO_ERROR;
}

DWORD LinuxIpReleaseAddress(IP_ADAPTER_INDEX_MAP* adapter)
{
    return onInterface(adapter, [](const std::string& name) { return service<DhcpClients>().release(name); });
}

DWORD LinuxIpRenewAddress(IP_ADAPTER_INDEX_MAP* adapter)
{
    return onInterface(adapter, [](const std::string& name) { return service<DhcpClients>().renew(name); });
}

void LinuxStartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpDone done)
{
    const std::string name = interfaceOf(&adapter);
    // Here `done` runs before this function returns, so the caller must be ready for it when
    // calling.
    if (name.empty())
        return done(NK_ERROR_NO_SUCH_INTERFACE);
    service<DhcpClients>().start(action, name, context, std::move(done));
}

void LinuxCheckAddressControl(const IP_ADAPTER_INDEX_MAP& adapter, QObject* context, DhcpControlDone done)
{
    const std::string name = interfaceOf(&adapter);
    if (name.empty())
        return done(DhcpControl{{}, NK_ERROR_NO_SUCH_INTERFACE, NK_ERROR_NO_SUCH_INTERFACE});
    service<DhcpClients>().checkControl(name, context, std::move(done));
}

} // namespace platform
