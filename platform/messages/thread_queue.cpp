#include "platform/messages/thread_queue.h"

#include "platform/core/last_error.h"
#include "platform/core/tick_count.h"
#include "platform/messages/window_registry.h"
#include "platform/threads/thread_id.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

struct Queued {
    MSG msg;
    std::function<bool()> deliverable;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Queued> items;
};

class QueueTable {
public:
    // The queue of a thread, made on first use; null once the thread has ended.
    std::shared_ptr<Queue> find(DWORD threadId)
    {
        std::lock_guard lock(mutex_);
        if (threadId == 0 || ended_.count(threadId))
            return nullptr;
        auto& q = live_[threadId];
        if (!q)
            q = std::make_shared<Queue>();
        return q;
    }
    void end(DWORD threadId)
    {
        std::lock_guard lock(mutex_);
        live_.erase(threadId);
        ended_.insert(threadId);
    }

private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> live_;
    std::unordered_set<DWORD> ended_; // identifiers are never reused, so they stay ended
};

QueueTable& queues()
{
    static QueueTable* table = new QueueTable; // outlives every thread's exit hook
    return *table;
}

// Drops the calling thread's queue when the thread ends, so later posts to it fail.
struct QueueOwnerGuard {
    DWORD id = 0;
    ~QueueOwnerGuard()
    {
        if (id)
            queues().end(id);
    }
};

std::shared_ptr<Queue> ownQueue()
{
    thread_local QueueOwnerGuard guard;
    if (!guard.id)
        guard.id = GetCurrentThreadId();
    return queues().find(guard.id);
}

bool matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (window && msg.hwnd != window)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message == WM_QUIT || (msg.message >= filterMin && msg.message <= filterMax);
}

// Takes the first matching deliverable message; false when none is queued.
bool takeMatching(Queue& q, MSG& out, HWND window, UINT filterMin, UINT filterMax)
{
    for (auto it = q.items.begin(); it != q.items.end();) {
        if (!matches(it->msg, window, filterMin, filterMax)) {
            ++it;
            continue;
        }
        Queued item = std::move(*it);
        it = q.items.erase(it);
        if (!item.deliverable || item.deliverable()) {
            out = item.msg;
            return true;
        }
    }
    return false;
}

} // namespace

namespace detail {

bool OnQtMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

BOOL PostToThread(DWORD threadId, const MSG& msg, std::function<bool()> deliverable)
{
    auto q = queues().find(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    {
        std::lock_guard lock(q->mutex);
        q->items.push_back(Queued{msg, std::move(deliverable)});
    }
    q->arrived.notify_all();
    return TRUE;
}

BOOL PostMessageChecked(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::function<bool()> deliverable)
{
    WindowOwner owner;
    if (!FindWindowOwner(window, owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!owner.mainLoop)
        return PostToThread(owner.thread, MSG{window, message, wParam, lParam, GetTickCount()},
                            std::move(deliverable));
    auto* app = QCoreApplication::instance();
    if (!app) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The main thread sleeps in Qt's event loop: a queued call wakes it there.
    QMetaObject::invokeMethod(
        app,
        [=, deliverable = std::move(deliverable)] {
            if (!deliverable || deliverable())
                CallWindowProcedure(window, message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace detail

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return detail::PostToThread(threadId, MSG{nullptr, message, wParam, lParam, GetTickCount()}, {});
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return detail::PostMessageChecked(window, message, wParam, lParam, {});
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto q = ownQueue();
    std::unique_lock lock(q->mutex);
    q->arrived.wait(lock, [&] { return takeMatching(*q, *msg, window, filterMin, filterMax); });
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return detail::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

} // namespace platform
