/*
 * Checks what becomes of hand-offs to the main thread once the event loop has ended. The first
 * test ends the loop, and that state lasts for the rest of the program; the second test depends on
 * it and so has to run afterwards.
 */
#include "tests/threads/qt_test_app.h"

#include "platform/core/message_pump.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Stays in its body until go is set, so the test decides when the thread finishes. The destructor
// sets freed, which shows that free-on-terminate took place.
class Blocked final : public TThread {
public:
    Blocked(std::shared_future<void> go, std::atomic<bool>& freed)
        : TThread(true), go_(std::move(go)), freed_(freed) {}
    ~Blocked() override { freed_ = true; }

protected:
    void Execute() override { go_.wait(); }

private:
    std::shared_future<void> go_;
    std::atomic<bool>& freed_;
};

} // namespace

// A worker that finishes after the main loop has ended neither runs its hand-off nor hangs.
TEST(Terminating, HandOffAfterTheMainLoopEndedIsSkippedAndTheWorkerEnds)
{
    std::promise<void> go;
    std::atomic<bool> freed{false};
    std::atomic<bool> handedOff{false};
    auto* t = new Blocked(go.get_future().share(), freed);
    t->setFreeOnTerminate(true);
    t->OnTerminate = [&](TThread*) { handedOff = true; };
    t->Start();
    // The timer fires inside exec(), because a quit() before the loop runs would have no effect.
    QTimer::singleShot(20, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(ApplicationTerminated());
    go.set_value();
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Sleeps instead of processing messages, so the worker has to end without the main thread's
    // help.
    while (!freed && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(freed) << "the worker hangs in its hand-off";
    // Gives a hand-off that was queued after all its chance to run, so the next check would notice
    // it.
    ProcessMessages();
    EXPECT_FALSE(handedOff);
}

TEST(Terminating, NoHandOffIsAcceptedOnceTheLoopHasEnded)
{
    // The first test ended the loop already.
    std::atomic<bool> ran{false};
    bool accepted = true;
    std::thread([&] { accepted = Synchronize([&] { ran = true; }); }).join();
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(ran);
}
