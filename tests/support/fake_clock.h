#pragma once
// The tick count as a test drives it, installed for the clock's lifetime. By default it jumps
// ahead at every reading, so a pass's pacing waits end at their first round of message
// processing and passes run as fast as their workers hand off; with step 0 it stands still
// until the test sets or advances it.

#include "platform/core/service.h"
#include "platform/core/tick_count.h"

#include <atomic>

namespace nk_test {

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(platform::DWORD start = 0xFFFFFF00u, platform::DWORD step = 1000) : now_(start), step_(step) {}
    platform::DWORD tickCount() override
    {
        ++readings;
        return now_.fetch_add(step_);
    }
    void set(platform::DWORD now) { now_ = now; }
    void advance(platform::DWORD by) { now_ += by; }
    std::atomic<int> readings{0};

private:
    std::atomic<platform::DWORD> now_;
    platform::DWORD step_;
    platform::ScopedService<platform::Clock> use_{*this};
};

} // namespace nk_test
