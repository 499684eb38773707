#pragma once
// A bounded message loop for tests that wait for a completion on one of their windows.

#include <functional>

namespace nk_test {

// Dispatches the calling thread's messages until pred() holds, for at most about five seconds.
void PumpUntil(const std::function<bool()>& pred);

} // namespace nk_test
