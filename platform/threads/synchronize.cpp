#include "platform/threads/synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <deque>

#include <unistd.h>

namespace platform {

namespace {

enum class CallState { Pending, Running, Done, Cancelled };

struct PendingCall {
    explicit PendingCall(const std::function<void()>& c) : call(c) {}
    std::function<void()> call;
    std::mutex mutex;
    std::condition_variable changed;
    CallState state = CallState::Pending;
    std::exception_ptr error;

    void settle(CallState to)
    {
        std::lock_guard lock(mutex);
        state = to;
        changed.notify_all();
    }
};

// Immortal on purpose: a worker may still hand off while static destructors run at exit.
struct Watcher {
    std::mutex mutex;
    QCoreApplication* watched = nullptr;
    QObject* drain = nullptr; // child of watched, on the main thread
    bool terminating = false;
    // Calls wait here, not inside Qt's event: the hand-over of a call then goes through this
    // lock, which every checker can see. Qt's queued event only says "look at the queue".
    std::deque<std::shared_ptr<PendingCall>> pending;
};

Watcher& watcher()
{
    static auto* w = new Watcher;
    return *w;
}

// Main thread: refuse new hand-offs and let every waiting worker go.
void markTerminating()
{
    std::deque<std::shared_ptr<PendingCall>> cancelled;
    {
        std::lock_guard lock(watcher().mutex);
        watcher().terminating = true;
        cancelled.swap(watcher().pending);
    }
    for (const auto& call : cancelled) {
        std::lock_guard lock(call->mutex);
        if (call->state == CallState::Pending) {
            call->state = CallState::Cancelled;
            call->changed.notify_all();
        }
    }
}

std::shared_ptr<PendingCall> nextPending()
{
    std::lock_guard lock(watcher().mutex);
    if (watcher().pending.empty())
        return nullptr;
    auto call = watcher().pending.front();
    watcher().pending.pop_front();
    return call;
}

void runOnMain(const std::shared_ptr<PendingCall>& call)
{
    {
        std::lock_guard lock(call->mutex);
        if (call->state != CallState::Pending)
            return;
        call->state = CallState::Running;
    }
    try {
        call->call();
    } catch (...) {
        call->error = std::current_exception();
    }
    call->settle(CallState::Done);
}

void runAllPending()
{
    while (const auto call = nextPending())
        runOnMain(call);
}

// Runs the waiting hand-offs when Qt delivers its queued call. Called by name, so Qt's own code
// builds and frees the event: no object of ours crosses threads outside our lock.
class PendingDrain : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void drain() { runAllPending(); }
};

} // namespace

// Decided without Qt on any other thread than the process's first: a worker asking must not
// read the application object, which the main thread may be freeing at that moment.
bool IsMainThread()
{
    if (gettid() != getpid())
        return false;
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void WatchApplication()
{
    auto* app = QCoreApplication::instance();
    if (!app || !IsMainThread())
        return;
    std::lock_guard lock(watcher().mutex);
    if (watcher().watched == app)
        return;
    watcher().watched = app;
    watcher().drain = new PendingDrain(app);
    watcher().terminating = false;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &markTerminating);
    // Runs early in the application's destructor, also when its loop never ran (tests).
    qAddPostRoutine([] {
        markTerminating();
        std::lock_guard lock(watcher().mutex);
        watcher().watched = nullptr;
        watcher().drain = nullptr;
    });
}

bool ApplicationTerminated()
{
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return true;
    std::lock_guard lock(watcher().mutex);
    return watcher().terminating;
}

bool Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        if (ApplicationTerminated())
            return false;
        call();
        return true;
    }
    auto pending = std::make_shared<PendingCall>(call);
    {
        std::lock_guard lock(watcher().mutex);
        // Only an application whose end we will notice may be posted to: its destruction
        // takes this lock in the post routine before the object goes away.
        if (watcher().terminating || !watcher().watched)
            return false;
        watcher().pending.push_back(pending);
        QMetaObject::invokeMethod(watcher().drain, "drain", Qt::QueuedConnection);
    }
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&] {
        return pending->state == CallState::Done || pending->state == CallState::Cancelled;
    });
    if (pending->error)
        std::rethrow_exception(pending->error);
    return pending->state == CallState::Done;
}

} // namespace platform

#include "synchronize.moc"
