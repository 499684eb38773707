/*
 * Counts live RunningLookup objects under one mutex and lets a caller wait, for a bounded time,
 * until none is left.
 */
#include "platform/sockets/running_lookups.h"

#include "platform/sockets/winsock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

std::mutex runningMutex;
std::condition_variable runningChanged;
int runningLookups = 0;

} // namespace

detail::RunningLookup::RunningLookup()
{
    std::lock_guard lock(runningMutex);
    ++runningLookups;
}

detail::RunningLookup::~RunningLookup()
{
    std::lock_guard lock(runningMutex);
    --runningLookups;
    runningChanged.notify_all();
}

// Returns true as soon as the count is zero, at once if it already is, and false if look-ups still
// run after maxWaitMs.
bool WaitForAsyncLookups(int maxWaitMs)
{
    std::unique_lock lock(runningMutex);
    return runningChanged.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [] { return runningLookups == 0; });
}

} // namespace platform
