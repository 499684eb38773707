/*
 * Reads the host parameters once per call, so the size FillSized reports and the record it writes
 * agree.
 */
#include "platform/iphelper/host_params.h"
#include "platform/iphelper/record_fill.h"

namespace platform {

DWORD LinuxGetNetworkParams(FIXED_INFO* info, DWORD* length)
{
    const HostParams params = ReadHostParams();
    return FillSized(info, length, HostParamsSize(params),
                     [&](FIXED_INFO* buffer) { WriteHostParams(params, buffer); });
}

} // namespace platform
