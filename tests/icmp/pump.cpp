#include "tests/icmp/pump.h"

#include "platform/messages/thread_queue.h"
#include "platform/threads/thread_id.h"

#include <chrono>
#include <thread>

namespace nk_test {

using namespace platform;

void PumpUntil(const std::function<bool()>& pred)
{
    // A posted wake-up bounds each wait so a missing message fails the test instead of hanging.
    const DWORD self = platform::GetCurrentThreadId();
    for (int i = 0; i < 500 && !pred(); ++i) {
        std::thread([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            PostThreadMessage(self, WM_NULL, 0, 0);
        }).detach();
        MSG msg;
        if (!GetMessage(&msg, nullptr, 0, 0))
            break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

} // namespace nk_test
