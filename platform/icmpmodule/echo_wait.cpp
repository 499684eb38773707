#include "platform/icmpmodule/echo_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace nkicmp {

namespace {

enum class Drained { Ours, Empty, Late };

// Reads until an answer of ours, until nothing is pending, or until the deadline passes while
// packets keep coming.
Drained drain(const std::function<Read()>& read, EchoClock::time_point deadline)
{
    for (;;) {
        switch (read()) {
        case Read::Ours: return Drained::Ours;
        case Read::Empty: return Drained::Empty;
        case Read::Other:
            if (EchoClock::now() >= deadline)
                return Drained::Late;
            break;
        }
    }
}

} // namespace

bool WaitForOurs(int fd, EchoClock::time_point deadline, const std::function<Read()>& readError,
                 const std::function<Read()>& readOne)
{
    for (;;) {
        for (const auto* read : {&readError, &readOne}) {
            if (!*read)
                continue;
            switch (drain(*read, deadline)) {
            case Drained::Ours: return true;
            case Drained::Late: return false;
            case Drained::Empty: break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - EchoClock::now());
        if (left.count() < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, PollSliceMs(left));
        if (r < 0 && errno != EINTR)
            return false;
        if (EchoClock::now() >= deadline && r == 0)
            return false;
    }
}

int PollSliceMs(std::chrono::milliseconds left)
{
    // Round up so that the last poll does not wake a moment before the deadline.
    constexpr std::chrono::milliseconds kLongestSlice{60000};
    return int(std::clamp(left, std::chrono::milliseconds(0), kLongestSlice).count()) + 1;
}

platform::DWORD ElapsedMs(EchoClock::time_point since)
{
    return platform::DWORD(
        std::chrono::duration_cast<std::chrono::milliseconds>(EchoClock::now() - since).count());
}

} // namespace nkicmp
