#pragma once
// A tick count that jumps ahead at every reading, so a pass's pacing waits end at their first
// round of message processing: passes then run as fast as their workers hand off.

#include "platform/core/service.h"
#include "platform/core/tick_count.h"

#include <atomic>

namespace nk_test {

class FastClock final : public platform::Clock {
public:
    explicit FastClock(platform::DWORD start = 0xFFFFFF00u, platform::DWORD step = 1000)
        : now_(start), step_(step) {}
    platform::DWORD tickCount() override
    {
        ++readings;
        return now_.fetch_add(step_);
    }
    std::atomic<int> readings{0};

private:
    std::atomic<platform::DWORD> now_;
    platform::DWORD step_;
    platform::ScopedService<platform::Clock> use_{*this};
};

} // namespace nk_test
