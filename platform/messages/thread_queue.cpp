#include "platform/messages/thread_queue.h"

#include "platform/core/last_error.h"
#include "platform/core/tick_count.h"
#include "platform/messages/window_registry.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread_id.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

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

// The queues of live threads only: a thread's queue goes when the thread ends, and an identifier
// that is not live (never issued, or its thread is over) never gets one, so nothing is kept per
// ended thread and a post to a finished worker fails instead of waiting for a stranger.
class QueueTable {
public:
    // The queue of a live thread, made on first use; null for any other identifier.
    std::shared_ptr<Queue> find(DWORD threadId)
    {
        std::lock_guard lock(mutex_);
        if (const auto it = live_.find(threadId); it != live_.end())
            return it->second;
        // Checked under our lock: a thread that ends after this drops the queue made here.
        if (threadId == 0 || !ThreadIdIsLive(threadId))
            return nullptr;
        return live_.emplace(threadId, std::make_shared<Queue>()).first->second;
    }
    void end(DWORD threadId)
    {
        std::shared_ptr<Queue> last; // freed after the lock: its messages' checks hold state of their own
        {
            std::lock_guard lock(mutex_);
            const auto it = live_.find(threadId);
            if (it == live_.end())
                return;
            last = std::move(it->second);
            live_.erase(it);
        }
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> live_;
};

QueueTable& queues()
{
    // Immortal: threads end, and drop their queues, while static destructors run at exit.
    static QueueTable* table = [] {
        SetThreadEndHook([](DWORD id) { queues().end(id); });
        return new QueueTable;
    }();
    return *table;
}

std::shared_ptr<Queue> ownQueue() { return queues().find(GetCurrentThreadId()); }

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

bool OnQtMainThread() { return IsMainThread(); }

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
    if (!q) { // only on a thread whose end has already begun
        SetLastError(ERROR_INVALID_THREAD_ID);
        return -1;
    }
    std::unique_lock lock(q->mutex);
    q->arrived.wait(lock, [&] { return takeMatching(*q, *msg, window, filterMin, filterMax); });
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

std::size_t ThreadQueueCount() { return queues().size(); }

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return detail::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

} // namespace platform
