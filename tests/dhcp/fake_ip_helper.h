/*
 * Answers the IP helper calls from plain members that a test fills in beforehand, so a test can
 * choose both the data and the failures. The three table queries follow the size-then-fill
 * pattern: a null or short buffer gets the needed length and an error, a large enough one gets a
 * copy of the members. Release and renew change no adapter; they append a line to the call list
 * and return the result set for them.
 */
#pragma once
// A fake IP helper for release and renew: host values, adapters and an interface table given in
// memory, the two-call protocols kept, and every call recorded. Nothing reaches the system.

#include "platform/core/code_page.h"
#include "platform/iphelper/ip_helper.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

struct FakeDhcpIpHelper final : platform::IpHelper {
    platform::FIXED_INFO host{};
    std::vector<platform::IP_ADAPTER_INFO> adapters;
    std::vector<platform::IP_ADAPTER_INDEX_MAP> interfaces;
    // Returned by GetInterfaceInfo for a null or short buffer; another value makes the size query
    // itself fail.
    platform::DWORD sizeQueryResult = platform::ERROR_INSUFFICIENT_BUFFER;
    // Used only once the buffer is large enough, so the size query can succeed and the second call
    // fail.
    platform::DWORD fillResult = platform::NO_ERROR;
    platform::DWORD releaseResult = platform::NO_ERROR;
    platform::DWORD renewResult = platform::NO_ERROR;
    int interfaceCalls = 0;
    int refreshes = 0; // GetNetworkParams size queries
    std::vector<std::string> calls; // "release <index> <name>", "renew ..."

    static platform::IP_ADAPTER_INFO Adapter(const std::string& name, const std::string& description,
                                             bool dhcp, const std::string& address)
    {
        platform::IP_ADAPTER_INFO a{};
        // The struct starts zeroed and one byte is held back, so a name cut to fit still ends in a
        // null.
        std::strncpy(a.AdapterName, name.c_str(), sizeof a.AdapterName - 1);
        std::strncpy(a.Description, description.c_str(), sizeof a.Description - 1);
        a.DhcpEnabled = dhcp;
        // 15 characters hold the longest dotted IPv4 address, such as 255.255.255.255.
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
        if (!info || *length < sizeof host) {
            ++refreshes;
            *length = sizeof host;
            return platform::ERROR_BUFFER_OVERFLOW;
        }
        *info = host;
        // The copy of host must not carry a link out of the caller's buffer, so the list ends at
        // its first DNS server.
        info->DnsServerList.Next = nullptr;
        return platform::NO_ERROR;
    }

    platform::DWORD GetAdaptersInfo(platform::IP_ADAPTER_INFO* info, platform::DWORD* length) override
    {
        const auto needed = static_cast<platform::DWORD>(adapters.size() * sizeof(platform::IP_ADAPTER_INFO));
        if (!info || *length < needed) {
            *length = needed;
            return platform::ERROR_BUFFER_OVERFLOW;
        }
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            info[i] = adapters[i];
            // Links point into the caller's buffer, not into the vector: with two adapters, the
            // first points to info[1] and the second ends the chain.
            info[i].Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        }
        return platform::NO_ERROR;
    }

    platform::DWORD GetInterfaceInfo(platform::IP_INTERFACE_INFO* info, platform::DWORD* length) override
    {
        // Counts size queries and fills alike, so one complete read adds two.
        ++interfaceCalls;
        // An empty table still asks for room for one entry, as the struct declares; two interfaces
        // ask for the header plus two entries.
        const auto needed = static_cast<platform::DWORD>(offsetof(platform::IP_INTERFACE_INFO, Adapter) +
                                                         (interfaces.empty() ? 1 : interfaces.size()) *
                                                             sizeof(platform::IP_ADAPTER_INDEX_MAP));
        if (!info || *length < needed) {
            *length = needed;
            return sizeQueryResult;
        }
        // Fails before anything is written to the buffer.
        if (fillResult != platform::NO_ERROR)
            return fillResult;
        info->NumAdapters = static_cast<std::int32_t>(interfaces.size());
        for (std::size_t i = 0; i < interfaces.size(); ++i)
            info->Adapter[i] = interfaces[i];
        return platform::NO_ERROR;
    }

    platform::DWORD IpReleaseAddress(platform::IP_ADAPTER_INDEX_MAP* a) override
    {
        // Recorded before the result is returned, so a call set to fail is listed too.
        calls.push_back(describe("release", *a));
        return releaseResult;
    }
    platform::DWORD IpRenewAddress(platform::IP_ADAPTER_INDEX_MAP* a) override
    {
        calls.push_back(describe("renew", *a));
        return renewResult;
    }

    // Index 2 and name lan0 give "release 2 lan0".
    static std::string describe(const char* what, const platform::IP_ADAPTER_INDEX_MAP& a)
    {
        return std::string(what) + " " + std::to_string(a.Index) + " " +
            platform::WideToCodePage(a.Name, platform::MAX_ADAPTER_NAME);
    }
};
