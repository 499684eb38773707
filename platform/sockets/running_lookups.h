#pragma once
// The count of look-up threads still running. A Winsock service being replaced waits for them
// (WaitForAsyncLookups), since they call into it; each look-up thread holds one of these.

namespace platform::detail {

struct RunningLookup {
    RunningLookup();
    ~RunningLookup();
    RunningLookup(const RunningLookup&) = delete;
    RunningLookup& operator=(const RunningLookup&) = delete;
};

} // namespace platform::detail
