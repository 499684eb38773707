#pragma once
// The IP helper as a test scripts it, installed for the fake's lifetime: its two table calls
// follow scripts of results and fill records given in memory, counting its calls.

#include "platform/core/service.h"
#include "platform/iphelper/ip_helper.h"

#include <cstring>
#include <functional>

namespace nk_test {

struct FakeIpHelper final : platform::IpHelper {
    using Call = std::function<platform::DWORD(void* buffer, platform::DWORD* length, int call)>;
    Call params;
    Call adapters;
    int paramsCalls = 0;
    int adaptersCalls = 0;

    platform::DWORD GetNetworkParams(platform::FIXED_INFO* info, platform::DWORD* length) override
    {
        return params(info, length, ++paramsCalls);
    }
    platform::DWORD GetAdaptersInfo(platform::IP_ADAPTER_INFO* info, platform::DWORD* length) override
    {
        return adapters(info, length, ++adaptersCalls);
    }
    platform::DWORD GetInterfaceInfo(platform::IP_INTERFACE_INFO*, platform::DWORD*) override
    {
        return platform::ERROR_NOT_SUPPORTED;
    }
    platform::DWORD IpReleaseAddress(platform::IP_ADAPTER_INDEX_MAP*) override { return platform::ERROR_NOT_SUPPORTED; }
    platform::DWORD IpRenewAddress(platform::IP_ADAPTER_INDEX_MAP*) override { return platform::ERROR_NOT_SUPPORTED; }

private:
    platform::ScopedService<platform::IpHelper> use_{*this};
};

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

} // namespace nk_test
