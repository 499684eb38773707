#include "platform/core/tick_count.h"

#include "platform/core/service.h"

#include <ctime>

namespace platform {

namespace {
struct MonotonicClock final : Clock {
    DWORD tickCount() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull
                      + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
        return static_cast<DWORD>(ms); // wraps like the original's 49.7-day counter
    }
};
} // namespace

Clock& Clock::real()
{
    // Immortal: a ping worker still in its echo when the program exits uses it afterwards.
    static auto* clock = new MonotonicClock;
    return *clock;
}

DWORD GetTickCount() { return service<Clock>().tickCount(); }

} // namespace platform
