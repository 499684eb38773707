#pragma once
// The IP helper as a test sets it up, installed for the fake's lifetime. By default its tables are
// records given in memory (host values, adapters, the interface table), served with the two-call
// protocols; a test that needs a call-by-call script sets params, adapters or interfaceTable.
// Release and renew are recorded and answer what the test says. Nothing reaches the system but
// what a test sends on to the DHCP clients service it installed.

#include "platform/core/code_page.h"
#include "platform/core/service.h"
#include "platform/iphelper/ip_helper.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace nk_test {

// The protocol of a call that has `record` (of `size` bytes) to give: the size query learns
// `size`, a call with room gets a copy.
inline platform::DWORD GiveRecord(const void* record, platform::DWORD size, void* buffer, platform::DWORD* length,
                                  platform::DWORD sizeQueryResult = platform::ERROR_BUFFER_OVERFLOW)
{
    if (!buffer || *length < size) {
        *length = size;
        return sizeQueryResult;
    }
    std::memcpy(buffer, record, size);
    return platform::NO_ERROR;
}

struct FakeIpHelper final : platform::IpHelper {
    // A script of one table call: `call` counts that function's calls from 1.
    using Call = std::function<platform::DWORD(void* buffer, platform::DWORD* length, int call)>;

    platform::FIXED_INFO host{};
    std::vector<platform::IP_ADAPTER_INFO> adapterList;
    std::vector<platform::IP_ADAPTER_INDEX_MAP> interfaces;
    // What the interface table's size query and its filling call answer.
    platform::DWORD sizeQueryResult = platform::ERROR_INSUFFICIENT_BUFFER;
    platform::DWORD fillResult = platform::NO_ERROR;
    platform::DWORD releaseResult = platform::NO_ERROR;
    platform::DWORD renewResult = platform::NO_ERROR;

    Call params = [this](void* b, platform::DWORD* l, int) { return giveHost(b, l); };
    Call adapters = [this](void* b, platform::DWORD* l, int) { return giveAdapters(b, l); };
    Call interfaceTable = [this](void* b, platform::DWORD* l, int) { return giveInterfaces(b, l); };

    int paramsCalls = 0;
    int adaptersCalls = 0;
    int interfaceCalls = 0;
    int refreshes = 0; // the in-memory host values' size queries: one per snapshot taken
    std::vector<std::string> calls; // "release <index> <name>", "renew ..."

    static platform::IP_ADAPTER_INFO Adapter(const std::string& name, const std::string& description, bool dhcp,
                                             const std::string& address)
    {
        platform::IP_ADAPTER_INFO a{};
        std::strncpy(a.AdapterName, name.c_str(), sizeof a.AdapterName - 1);
        std::strncpy(a.Description, description.c_str(), sizeof a.Description - 1);
        a.DhcpEnabled = dhcp;
        std::strncpy(a.IpAddressList.IpAddress.String, address.c_str(), 15);
        return a;
    }
    static platform::IP_ADAPTER_INDEX_MAP Interface(const std::string& name, platform::DWORD index)
    {
        platform::IP_ADAPTER_INDEX_MAP e{};
        e.Index = index;
        platform::CodePageToWide(name, e.Name, platform::MAX_ADAPTER_NAME);
        return e;
    }

    platform::DWORD GetNetworkParams(platform::FIXED_INFO* info, platform::DWORD* length) override
    {
        return params(info, length, ++paramsCalls);
    }
    platform::DWORD GetAdaptersInfo(platform::IP_ADAPTER_INFO* info, platform::DWORD* length) override
    {
        return adapters(info, length, ++adaptersCalls);
    }
    platform::DWORD GetInterfaceInfo(platform::IP_INTERFACE_INFO* info, platform::DWORD* length) override
    {
        return interfaceTable(info, length, ++interfaceCalls);
    }
    platform::DWORD IpReleaseAddress(platform::IP_ADAPTER_INDEX_MAP* a) override
    {
        calls.push_back(describe("release", *a));
        return releaseResult;
    }
    platform::DWORD IpRenewAddress(platform::IP_ADAPTER_INDEX_MAP* a) override
    {
        calls.push_back(describe("renew", *a));
        return renewResult;
    }
    // Started without waiting, they answer at once as above; or, when the test plays the DHCP
    // client behind the helper, they go on to the DHCP clients service as the real helper's do,
    // and so does the question whether they may run.
    bool startThroughDhcpClients = false;
    void StartAddressAction(platform::DhcpAction action, const platform::IP_ADAPTER_INDEX_MAP& a, QObject* context,
                            platform::DhcpDone done) override
    {
        if (!startThroughDhcpClients)
            return IpHelper::StartAddressAction(action, a, context, std::move(done));
        calls.push_back(describe(action == platform::DhcpAction::Release ? "release" : "renew", a));
        platform::LinuxStartAddressAction(action, a, context, std::move(done));
    }
    void CheckAddressControl(const platform::IP_ADAPTER_INDEX_MAP& a, QObject* context,
                             platform::DhcpControlDone done) override
    {
        if (!startThroughDhcpClients)
            return IpHelper::CheckAddressControl(a, context, std::move(done));
        platform::LinuxCheckAddressControl(a, context, std::move(done));
    }

private:
    platform::DWORD giveHost(void* buffer, platform::DWORD* length)
    {
        if (!buffer || *length < sizeof host)
            ++refreshes;
        const platform::DWORD result = GiveRecord(&host, sizeof host, buffer, length);
        if (result == platform::NO_ERROR)
            static_cast<platform::FIXED_INFO*>(buffer)->DnsServerList.Next = nullptr;
        return result;
    }

    platform::DWORD giveAdapters(void* buffer, platform::DWORD* length) const
    {
        const auto needed = static_cast<platform::DWORD>(adapterList.size() * sizeof(platform::IP_ADAPTER_INFO));
        if (!buffer || *length < needed) {
            *length = needed;
            return platform::ERROR_BUFFER_OVERFLOW;
        }
        auto* info = static_cast<platform::IP_ADAPTER_INFO*>(buffer);
        for (std::size_t i = 0; i < adapterList.size(); ++i) {
            info[i] = adapterList[i];
            info[i].Next = i + 1 < adapterList.size() ? &info[i + 1] : nullptr;
        }
        return platform::NO_ERROR;
    }

    // The table keeps room for one entry even when it holds none, as the system's does.
    platform::DWORD giveInterfaces(void* buffer, platform::DWORD* length) const
    {
        const auto needed = static_cast<platform::DWORD>(offsetof(platform::IP_INTERFACE_INFO, Adapter) +
                                                         (interfaces.empty() ? 1 : interfaces.size()) *
                                                             sizeof(platform::IP_ADAPTER_INDEX_MAP));
        if (!buffer || *length < needed) {
            *length = needed;
            return sizeQueryResult;
        }
        if (fillResult != platform::NO_ERROR)
            return fillResult;
        auto* info = static_cast<platform::IP_INTERFACE_INFO*>(buffer);
        info->NumAdapters = static_cast<std::int32_t>(interfaces.size());
        for (std::size_t i = 0; i < interfaces.size(); ++i)
            info->Adapter[i] = interfaces[i];
        return platform::NO_ERROR;
    }

    static std::string describe(const char* what, const platform::IP_ADAPTER_INDEX_MAP& a)
    {
        return std::string(what) + " " + std::to_string(a.Index) + " " +
            platform::WideToCodePage(a.Name, platform::MAX_ADAPTER_NAME);
    }

    platform::ScopedService<platform::IpHelper> use_{*this};
};

} // namespace nk_test
