// Ten thousand real ping workers through the test pass (window, sweep, TPingThread, TPing,
// TICMP, hidden windows, queues, hand-off), against the fake ICMP module and resolver. What the
// process keeps per worker is read where it lives: the heap in use (mallinfo2) and the sizes of
// every registry that remembers threads, before and after.

#include "tests/threads/qt_test_app.h"
#include "session/pass_session.h"

#include "pingtest/ping_state.h"
#include "platform/core/message_pump.h"
#include "platform/messages/hidden_window.h"
#include "platform/messages/thread_queue.h"
#include "platform/threads/thread.h"
#include "platform/threads/thread_id.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_icmp_module.h"
#include "tests/support/fake_winsock.h"
#include "tests/testpass/pass_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>

using namespace nk_test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool HeapIsGlibcs = false; // the sanitizer's allocator does not report through mallinfo2
#else
constexpr bool HeapIsGlibcs = true;
#endif

constexpr int WarmUpWorkers = 1000;
constexpr int SoakWorkers = 10000;
// Bytes of heap that a worker may leave behind on average: below one remembered identifier (4
// bytes in a vector, 32 in a set node). Between two readings the allocator's own state moves by
// about 10 kB whatever the number of workers (measured over 10,000 and 40,000).
constexpr double AllowedBytesPerWorker = 2.0;

struct Reading {
    long long heapBytes;
    std::size_t threadIds, queues, running, windows, workerIds;
};

Reading read(const nk_test::TestWindow& w)
{
    return {static_cast<long long>(mallinfo2().uordblks), platform::LiveThreadIdCount(),
            platform::ThreadQueueCount(), platform::RunningThreadCount(), platform::WindowCount(),
            w.session().workers().size()};
}

void print(const char* when, int workers, const Reading& r)
{
    std::printf("soak: %-9s %6d workers: heap in use %lld bytes; live thread ids %zu, thread queues %zu, "
                "running workers %zu, hidden windows %zu, FThreadIDs %zu\n",
                when, workers, r.heapBytes, r.threadIds, r.queues, r.running, r.windows, r.workerIds);
}

// After a pass every hand-off has run; the workers are then ending on their own threads.
// Waits (bounded) until they are all gone, as far as the platform's registries can tell.
bool settle(const Reading& idle, const nk_test::TestWindow& w)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const Reading now = read(w);
        if (now.running == 0 && now.threadIds <= idle.threadIds && now.queues <= idle.queues &&
            now.windows <= idle.windows)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::WaitForMessages(1);
    }
}

// Runs passes until at least count more workers have been made; returns how many were.
int runWorkers(nk_test::TestWindow& w, FakeIcmpModule& module, int count)
{
    const int first = module.requests;
    while (module.requests - first < count) {
        w.timTestyTimer();
        for (int row = 1; row <= 8; ++row)
            for (int column = 1; column <= 3; ++column)
                EXPECT_EQ(CellState(w, row, column), psReplied) << row << column << ": " << CellHint(w, row, column).toStdString();
        if (::testing::Test::HasFailure())
            break;
    }
    return module.requests - first;
}

} // namespace

TEST(WorkerSoak, TenThousandWorkersLeaveNothingBehind)
{
    TempConfigHome home;
    FakeClock clock;
    FakeWinsock names({{"127.0.0.1", "127.0.0.1"}, {"pc.lab", "10.9.0.3"}, {"10.9.0.2", "10.9.0.2"},
                       {"10.9.0.4", "10.9.0.4"}, {"10.9.0.5", "10.9.0.5"}, {"10.9.0.6", "10.9.0.6"},
                       {"10.9.0.7", "10.9.0.7"}, {"10.9.0.8", "10.9.0.8"}});
    FakeIcmpModule module([](platform::IPAddr to, platform::WORD size, platform::DWORD, platform::ICMP_ECHO_REPLY& reply) {
        return Echo(to, size, 0, reply);
    });
    // The heap is measured per worker: the fakes keep no record of what they saw.
    module.recordSent = false;
    names.recordLookups = false;
    auto w = MakeWindow({"", "", "10.9.0.2", "pc.lab", "10.9.0.4", "10.9.0.5", "10.9.0.6", "10.9.0.7", "10.9.0.8"});
    w->timTesty->stop();

    const Reading idle = read(*w);
    const int warm = runWorkers(*w, module, WarmUpWorkers);
    ASSERT_TRUE(settle(idle, *w));
    const Reading before = read(*w);
    const auto start = std::chrono::steady_clock::now();
    const int soaked = runWorkers(*w, module, SoakWorkers);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(settle(idle, *w)) << "workers still running or registered after the last pass";
    const Reading after = read(*w);

    print("warmed up", warm, before);
    print("after", warm + soaked, after);
    const double perWorker = double(after.heapBytes - before.heapBytes) / soaked;
    std::printf("soak: %d workers in %.1f s; heap growth %lld bytes, %.3f bytes per worker%s\n", soaked, seconds,
                after.heapBytes - before.heapBytes, perWorker, HeapIsGlibcs ? "" : " (not measured under a sanitizer)");

    ASSERT_GE(soaked, SoakWorkers);
    // Nothing is kept per ended worker: every registry is back where it stood with no worker.
    EXPECT_EQ(after.threadIds, idle.threadIds);
    EXPECT_EQ(after.queues, idle.queues);
    EXPECT_EQ(after.running, 0u);
    EXPECT_EQ(after.windows, idle.windows);
    EXPECT_EQ(after.workerIds, 0u) << "the window keeps identifiers of workers that handed off";
    if (HeapIsGlibcs) {
        EXPECT_LT(perWorker, AllowedBytesPerWorker);
    }
}
