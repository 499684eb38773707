#pragma once
// GetTickCount: milliseconds of a monotonic clock, wrapping at 2^32 like the original.
// Tests drive time through a fake Clock (platform/core/service.h).

#include "platform/core/win_types.h"

namespace platform {

struct Clock {
    virtual ~Clock() = default;
    virtual DWORD tickCount() = 0;
    static Clock& real();
};

DWORD GetTickCount();

} // namespace platform
