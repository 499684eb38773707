/*
 * Follows a TThread through suspended creation, start, body, hand-off on the main thread and
 * freeing. Probe and the OnTerminate handlers write to one log, whose order the tests compare. The
 * log has no lock: the worker adds its entry before the hand-off, and waits while the main thread
 * runs that. Started probes on the stack are joined with WaitFor, while those on the heap free
 * themselves and are awaited with pumpUntil.
 */
#include "tests/threads/qt_test_app.h"

#include "platform/core/message_pump.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread.h"
#include "platform/threads/thread_id.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Records what its body and its hand-off saw; frees itself when told to.
class Probe final : public TThread {
public:
    Probe(std::vector<std::string>& log, std::atomic<bool>* freed = nullptr)
        : TThread(true), log_(log), freed_(freed) {}
    ~Probe() override
    {
        // This runs before the base class destructor, so a true flag means that freeing has begun.
        // The flag has to outlive the probe.
        if (freed_)
            *freed_ = true;
    }
    DWORD seenId = 0;
    std::function<void()> body;

protected:
    void Execute() override
    {
        seenId = GetCurrentThreadId();
        if (body)
            body();
        // A body that throws skips this line, which is why the log stays empty in that test.
        log_.push_back("body");
    }

private:
    std::vector<std::string>& log_;
    std::atomic<bool>* freed_;
};

// Processes events until done() holds, for at most five seconds.
template <class Pred>
bool pumpUntil(Pred done)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before any waiting, so one that already holds returns true without
    // processing a message.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        WaitForMessages(10);
    }
    return true;
}

} // namespace

TEST(TThread, IdentifierIsKnownBeforeStartAndIsTheBodysOwn)
{
    std::vector<std::string> log;
    Probe a(log), b(log);
    const DWORD idA = a.ThreadID();
    EXPECT_NE(idA, 0u);
    EXPECT_NE(idA, b.ThreadID());
    // Gives a body that was started by mistake time to show up in the log.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(log.empty()) << "a suspended thread ran its body";
    EXPECT_FALSE(ThreadIsRunning(idA));
    a.Start();
    // The body has ended once this returns, so the plain seenId can be read without a lock.
    a.WaitFor();
    EXPECT_EQ(a.seenId, idA);
    EXPECT_FALSE(ThreadIsRunning(idA));
}

TEST(TThread, HandOffRunsOnMainThreadWhileWorkerWaitsThenFreesItself)
{
    std::vector<std::string> log;
    std::atomic<bool> freed{false};
    auto* t = new Probe(log, &freed);
    // Saved now because t deletes itself, and the identifier is still needed for the check after
    // that.
    const DWORD id = t->ThreadID();
    t->setFreeOnTerminate(true);
    bool onMain = false;
    bool runningDuringHandOff = false;
    t->OnTerminate = [&](TThread* sender) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Evaluated within the hand-off, when the worker must still count as running and must not
        // yet be freed.
        runningDuringHandOff = ThreadIsRunning(sender->ThreadID()) && !freed;
        log.push_back("handoff");
    };
    t->Start();
    EXPECT_TRUE(ThreadIsRunning(id));
    ASSERT_TRUE(pumpUntil([&] { return freed.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(runningDuringHandOff);
    EXPECT_EQ(log, (std::vector<std::string>{"body", "handoff"}));
    EXPECT_FALSE(ThreadIsRunning(id));
}

TEST(TThread, WorkerWaitsForTheMainThreadToTakeTheHandOff)
{
    std::vector<std::string> log;
    std::atomic<bool> freed{false};
    auto* t = new Probe(log, &freed);
    t->setFreeOnTerminate(true);
    std::atomic<bool> handedOff{false};
    t->OnTerminate = [&](TThread*) { handedOff = true; };
    t->Start();
    // The hand-off needs the main thread to process events, so sleeping here holds the worker
    // back; pumpUntil below then releases it.
    std::this_thread::sleep_for(100ms); // no events processed meanwhile
    EXPECT_FALSE(handedOff);
    EXPECT_FALSE(freed) << "the worker went on without its hand-off";
    ASSERT_TRUE(pumpUntil([&] { return freed.load(); }));
    EXPECT_TRUE(handedOff);
}

TEST(TThread, BodyThatThrowsStillHandsOff)
{
    std::vector<std::string> log;
    Probe t(log);
    t.body = [] { throw std::runtime_error("boom"); };
    bool handedOff = false;
    t.OnTerminate = [&](TThread*) { handedOff = true; };
    t.Start();
    // Nothing else processes messages here, so WaitFor itself has to let the hand-off run on the
    // main thread; otherwise the two threads would wait for each other.
    t.WaitFor();
    EXPECT_TRUE(handedOff);
    EXPECT_TRUE(log.empty());
}

TEST(TThread, NeverStartedThreadNeverRunsItsBody)
{
    std::vector<std::string> log;
    {
        // The inner block destroys the probe without a Start(). The sleep and ProcessMessages()
        // after it would bring out a late body or a queued hand-off.
        Probe t(log);
        t.OnTerminate = [&](TThread*) { log.push_back("handoff"); };
    }
    std::this_thread::sleep_for(20ms);
    ProcessMessages();
    EXPECT_TRUE(log.empty());
}

TEST(TThread, TerminatedFlagIsSeenByTheBody)
{
    std::vector<std::string> log;
    Probe t(log);
    std::atomic<bool> sawTerminate{false};
    std::promise<void> started;
    t.body = [&] {
        // Lets the test set the flag while the body is already running, not before it starts.
        started.set_value();
        while (!t.Terminated())
            std::this_thread::sleep_for(1ms);
        sawTerminate = true;
    };
    t.Start();
    started.get_future().wait();
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(sawTerminate);
}

TEST(Synchronize, OnMainThreadRunsAtOnce)
{
    bool ran = false;
    EXPECT_TRUE(Synchronize([&] { ran = true; }));
    EXPECT_TRUE(ran);
    // Holds only as long as no earlier test in this program has ended the main loop.
    EXPECT_FALSE(ApplicationTerminated());
}
