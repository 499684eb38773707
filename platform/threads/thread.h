#pragma once
// TThread: a thread with a body to override, created suspended (started on a latch) so that its
// identifier is known at once, a Terminated flag that the body polls, FreeOnTerminate, and an
// OnTerminate handler that runs on the main thread after the body has returned while the thread
// waits for it (see synchronize.h for what happens once the application is terminating).

#include "platform/core/win_types.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    // Never called for a started free-on-terminate thread: it frees itself.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    DWORD ThreadID() const { return threadId_; }
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void setFreeOnTerminate(bool on) { freeOnTerminate_ = on; }
    bool Finished() const;
    // Waits until the body and the termination handler are over; on the main thread it keeps
    // processing events meanwhile, so that the handler can run. Not for free-on-terminate threads.
    void WaitFor();

    std::function<void(TThread* Sender)> OnTerminate;

protected:
    virtual void Execute() = 0;

private:
    struct Latch;
    void run();

    std::shared_ptr<Latch> latch_;
    DWORD threadId_;
    std::atomic<bool> terminated_{false};
    bool freeOnTerminate_ = false;
};

// True from Start until the thread has handed off and is about to end: a quit message posted to
// such an identifier reaches a live worker.
bool ThreadIsRunning(DWORD threadId);

// Threads now running in that sense; for the soak and the tests.
std::size_t RunningThreadCount();

} // namespace platform
