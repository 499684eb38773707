// WSAAsyncGetHostByName and WSACancelAsyncRequest: each look-up runs on a thread of its own and
// reports to a window. A cancelled look-up never writes the caller's buffer again, and its
// completion, if already posted, is dropped before it reaches the window.

#include "platform/core/last_error.h"
#include "platform/core/service.h"
#include "platform/messages/window_registry.h"
#include "platform/sockets/running_lookups.h"
#include "platform/sockets/winsock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

using detail::RunningLookup;

// A task goes from Running to Posted to Delivered. Cancelling is possible from the first two, and
// neither Delivered nor Cancelled is left again.
enum class TaskState { Running, Posted, Delivered, Cancelled };

// The mutex guards the state and also the write to the caller's buffer. The thread, the delivery
// check and a cancel share the task, so it outlives its entry in the table.
struct Task {
    std::mutex mutex;
    TaskState state = TaskState::Running;
};

// Maps handles to tasks that can still be cancelled. Removing a handle that is already gone does
// nothing. The table's mutex and a task's mutex are never held together, so they need no order
// between them.
class TaskTable {
public:
    HANDLE add(std::shared_ptr<Task> task)
    {
        std::lock_guard lock(mutex_);
        const HANDLE h = reinterpret_cast<HANDLE>(next_++);
        tasks_.emplace(h, std::move(task));
        return h;
    }
    std::shared_ptr<Task> find(HANDLE h)
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.find(h);
        return it == tasks_.end() ? nullptr : it->second;
    }
    void remove(HANDLE h)
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(h);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HANDLE, std::shared_ptr<Task>> tasks_;
    // Starts at 1 because a null handle means failure.
    std::uintptr_t next_ = 1; // task handles are never reused
};

TaskTable& tasks()
{
    static TaskTable* table = new TaskTable; // look-up threads may outlive static destruction
    return *table;
}

struct Lookup {
    HANDLE handle;
    std::shared_ptr<Task> task;
    HWND window;
    UINT message;
    std::string name;
    char* buffer;
    int bufferLength;
};

// Runs on the look-up's own thread. The unnamed parameter keeps that thread counted as running
// until it is done.
void complete(const Lookup& l, const std::shared_ptr<RunningLookup>&)
{
    HostEntry entry;
    // The look-up may block for long, so it runs without the task's lock and a cancel need not
    // wait for it.
    DWORD error = service<Winsock>().lookup(l.name, entry);
    {
        // Checking the state and writing the buffer under one lock means a cancel comes either
        // before the write, which is then skipped, or after it is complete.
        std::lock_guard lock(l.task->mutex);
        if (l.task->state == TaskState::Cancelled)
            return;
        if (!error && !WriteHostEnt(entry, l.buffer, l.bufferLength))
            error = WSAENOBUFS;
        l.task->state = TaskState::Posted;
    }
    // Posted outside the task's lock: the delivery check below takes it on the window's thread.
    auto task = l.task;
    const HANDLE handle = l.handle;
    // The message carries the handle, with the error in the high word of the LPARAM and 0 there
    // for success. A cancel after the lock above was released is caught by the delivery check,
    // which returns false to drop the message.
    const bool posted = detail::PostMessageChecked(
        l.window, l.message, reinterpret_cast<WPARAM>(handle), MAKELPARAM(0, WORD(error)),
        [task, handle] {
            {
                std::lock_guard lock(task->mutex);
                if (task->state == TaskState::Cancelled)
                    return false;
                task->state = TaskState::Delivered;
            }
            tasks().remove(handle);
            return true;
        });
    // With no message there will be no delivery to remove the handle.
    if (!posted)
        tasks().remove(handle);
}

} // namespace

HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength)
{
    detail::WindowOwner owner;
    if (!name || !buffer || bufferLength <= 0 || !detail::FindWindowOwner(window, owner)) {
        SetLastError(WSAEINVAL);
        return nullptr;
    }
    auto task = std::make_shared<Task>();
    const HANDLE handle = tasks().add(task);
    Lookup lookup{handle, task, window, message, name, buffer, bufferLength};
    try {
        // The RunningLookup is made on the calling thread, so the look-up is counted before this
        // function returns. If the thread cannot start, it is destroyed again and the count falls
        // back.
        std::thread(complete, std::move(lookup), std::make_shared<RunningLookup>()).detach();
    } catch (const std::system_error&) {
        tasks().remove(handle);
        SetLastError(WSAENOBUFS);
        return nullptr;
    }
    return handle;
}

int WSACancelAsyncRequest(HANDLE asyncTaskHandle)
{
    const auto task = tasks().find(asyncTaskHandle);
    if (!task) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    {
        std::lock_guard lock(task->mutex);
        // Reached only when delivery came between find and this lock; once the handle is removed,
        // a cancel gets WSAEINVAL instead.
        if (task->state == TaskState::Delivered) {
            SetLastError(WSAEALREADY);
            return -1;
        }
        task->state = TaskState::Cancelled;
    }
    tasks().remove(asyncTaskHandle);
    return 0;
}

} // namespace platform
