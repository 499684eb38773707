#include "platform/threads/thread.h"

#include "platform/core/message_pump.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread_id.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

// Immortal: detached workers may still leave it while static destructors run at exit.
struct RunningThreads {
    std::mutex mutex;
    std::set<DWORD> ids;
};

RunningThreads& running()
{
    static auto* r = new RunningThreads;
    return *r;
}

void setRunning(DWORD id, bool on)
{
    std::lock_guard lock(running().mutex);
    if (on)
        running().ids.insert(id);
    else
        running().ids.erase(id);
}

} // namespace

// Shared by the object and its thread, so that neither outlives what it waits on.
struct TThread::Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool cancelled = false;
    bool finished = false;
};

TThread::TThread(bool CreateSuspended)
    : latch_(std::make_shared<Latch>())
    , threadId_(ReserveThreadId())
{
    WatchApplication();
    try {
        std::thread([this, latch = latch_, id = threadId_] {
            AdoptThreadId(id);
            {
                std::unique_lock lock(latch->mutex);
                latch->changed.wait(lock, [&] { return latch->released || latch->cancelled; });
                if (latch->cancelled)
                    return;
            }
            run();
        }).detach();
    } catch (...) {
        RetireThreadId(threadId_); // no thread will adopt it
        throw;
    }
    if (!CreateSuspended)
        Start();
}

TThread::~TThread()
{
    if (GetCurrentThreadId() == threadId_)
        return; // freeing itself at the end of run()
    std::unique_lock lock(latch_->mutex);
    if (!latch_->released) {
        latch_->cancelled = true; // never started: the thread leaves without touching us
        latch_->changed.notify_all();
        return;
    }
    // Deleted by its owner while it runs: wait until the body has let go of the object.
    latch_->changed.wait(lock, [&] { return latch_->finished; });
}

void TThread::Start()
{
    setRunning(threadId_, true);
    std::lock_guard lock(latch_->mutex);
    latch_->released = true;
    latch_->changed.notify_all();
}

bool TThread::Finished() const
{
    std::lock_guard lock(latch_->mutex);
    return latch_->finished;
}

void TThread::WaitFor()
{
    if (!IsMainThread()) {
        std::unique_lock lock(latch_->mutex);
        latch_->changed.wait(lock, [&] { return latch_->finished; });
        return;
    }
    while (!Finished())
        WaitForMessages(10);
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        // The body's failure ends the body; the hand-off and freeing still follow.
    }
    try {
        if (OnTerminate)
            Synchronize([this] { OnTerminate(this); });
    } catch (...) {
    }
    const auto latch = latch_;
    const DWORD id = threadId_;
    setRunning(id, false);
    if (freeOnTerminate_)
        delete this;
    std::lock_guard lock(latch->mutex);
    latch->finished = true;
    latch->changed.notify_all();
}

bool ThreadIsRunning(DWORD threadId)
{
    std::lock_guard lock(running().mutex);
    return running().ids.count(threadId) != 0;
}

std::size_t RunningThreadCount()
{
    std::lock_guard lock(running().mutex);
    return running().ids.size();
}

} // namespace platform
