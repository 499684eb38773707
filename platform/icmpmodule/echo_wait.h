#pragma once
// The wait for the answer to one echo, the same for IPv4 and IPv6 sockets of either kind.

#include "platform/core/win_types.h"

#include <chrono>
#include <functional>

namespace nkicmp {

using EchoClock = std::chrono::steady_clock;

// What one read found: an answer of ours, someone else's packet, or nothing pending.
enum class Read { Ours, Other, Empty };

// Reads what is pending (the error queue first, where `readError` is given) until an answer of
// ours comes, polling `fd` for more until `deadline`. A flood of other packets is read away
// without moving the deadline. False when the deadline came first.
bool WaitForOurs(int fd, EchoClock::time_point deadline, const std::function<Read()>& readError,
                 const std::function<Read()>& readOne);

// The longest wait of one echo (about 24 days): a time-out beyond it waits this long, so that
// deadlines and waits stay within their types.
constexpr platform::DWORD kLongestWaitMs = 0x7FFFFFFF;

// The time-out of one poll while `left` remains: at least 1 ms, at most a minute (the loop
// polls again), never more than poll's int holds.
int PollSliceMs(std::chrono::milliseconds left);

platform::DWORD ElapsedMs(EchoClock::time_point since);

} // namespace nkicmp
