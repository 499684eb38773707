// What the platform keeps per thread (identifiers, message queues, running workers) goes with
// the thread, and an ended thread's identifier still refuses every message.

#include "platform/core/last_error.h"
#include "platform/core/message_pump.h"
#include "platform/messages/thread_queue.h"
#include "platform/threads/thread.h"
#include "platform/threads/thread_id.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

struct Sizes {
    std::size_t ids, queues, running;
    bool operator==(const Sizes&) const = default;
};

Sizes sizes() { return {LiveThreadIdCount(), ThreadQueueCount(), RunningThreadCount()}; }

std::ostream& operator<<(std::ostream& out, const Sizes& s)
{
    return out << "ids " << s.ids << ", queues " << s.queues << ", running " << s.running;
}

class Quick final : public TThread {
public:
    explicit Quick(std::atomic<int>& alive) : TThread(true), alive_(alive) { ++alive_; }
    ~Quick() override { --alive_; }

protected:
    void Execute() override {}

private:
    std::atomic<int>& alive_;
};

} // namespace

// Threads that were posted to but never asked for messages, threads that read their queue, and
// a thread that reserved an identifier it never used: none of them leaves anything behind.
TEST(ThreadRegistry, EndedThreadsLeaveNothingBehindAndRefuseMessages)
{
    const Sizes before = sizes();
    std::vector<DWORD> ended;
    for (int i = 0; i < 300; ++i) {
        std::promise<DWORD> idOf;
        std::promise<void> posted;
        std::thread t([&, reads = i % 2 == 0] {
            idOf.set_value(GetCurrentThreadId());
            posted.get_future().wait();
            if (reads) {
                MSG msg{};
                GetMessage(&msg, nullptr, 0, 0);
            }
        });
        const DWORD id = idOf.get_future().get();
        EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
        posted.set_value();
        t.join();
        ended.push_back(id);
    }
    std::thread([] { AdoptThreadId(ReserveThreadId()); }).join();
    EXPECT_EQ(sizes(), before);
    for (const DWORD id : ended) {
        SetLastError(0);
        EXPECT_FALSE(PostThreadMessage(id, WM_QUIT, 0, 0)) << id;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    }
    EXPECT_EQ(sizes(), before) << "a post to an ended thread made it a queue";
    EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId() + 1000000, WM_QUIT, 0, 0)) << "an identifier never issued";
}

// A post that races with the thread's end either reaches the live thread or fails; it never
// leaves a queue behind for the ended identifier.
TEST(ThreadRegistry, PostRacingWithTheEndLeavesNoQueue)
{
    const Sizes before = sizes();
    for (int i = 0; i < 200; ++i) {
        std::promise<DWORD> idOf;
        std::thread t([&] { idOf.set_value(GetCurrentThreadId()); });
        const DWORD id = idOf.get_future().get();
        while (PostThreadMessage(id, WM_QUIT, 0, 0))
            std::this_thread::yield();
        t.join();
    }
    EXPECT_EQ(sizes(), before);
}

// Free-on-terminate workers with a hand-off, as the test pass makes them, and workers freed
// before they ever started.
TEST(ThreadRegistry, WorkersLeaveNothingBehindAfterTheirHandOff)
{
    const Sizes before = sizes();
    std::atomic<int> alive{0};
    int handedOff = 0;
    for (int i = 0; i < 500; ++i) {
        auto* t = new Quick(alive);
        if (i % 10 == 9) {
            delete t; // never started
            continue;
        }
        t->setFreeOnTerminate(true);
        t->OnTerminate = [&](TThread*) { ++handedOff; };
        PostThreadMessage(t->ThreadID(), WM_USER, 0, 0); // a queue that nobody reads
        t->Start();
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((alive > 0 || sizes() != before) && std::chrono::steady_clock::now() < end)
        WaitForMessages(5);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(handedOff, 450);
    EXPECT_EQ(sizes(), before);
}
