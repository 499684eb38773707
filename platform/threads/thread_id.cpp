#include "platform/threads/thread_id.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

std::atomic<DWORD> nextId{1};

// Immortal: threads still end, and leave it, while static destructors run at exit.
struct LiveIds {
    std::mutex mutex;
    std::unordered_set<DWORD> ids;
    std::atomic<ThreadEndHook> endHook{nullptr};
};

LiveIds& live()
{
    static auto* ids = new LiveIds;
    return *ids;
}

// The calling thread's identifier, given up when the thread ends.
struct Identity {
    DWORD id = 0;
    ~Identity()
    {
        if (id)
            RetireThreadId(id); // id stays set: a late call on this thread gets the same answer
    }
};

thread_local Identity current;

} // namespace

DWORD ReserveThreadId()
{
    const DWORD id = nextId.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(live().mutex);
    live().ids.insert(id);
    return id;
}

void AdoptThreadId(DWORD id)
{
    if (current.id && current.id != id)
        RetireThreadId(current.id);
    current.id = id;
}

void RetireThreadId(DWORD id)
{
    {
        std::lock_guard lock(live().mutex);
        if (live().ids.erase(id) == 0)
            return;
    }
    // After the erase: whoever keeps something per thread sees the identifier dead from now on.
    if (const ThreadEndHook hook = live().endHook.load())
        hook(id);
}

bool ThreadIdIsLive(DWORD id)
{
    std::lock_guard lock(live().mutex);
    return live().ids.count(id) != 0;
}

std::size_t LiveThreadIdCount()
{
    std::lock_guard lock(live().mutex);
    return live().ids.size();
}

void SetThreadEndHook(ThreadEndHook hook) { live().endHook.store(hook); }

DWORD GetCurrentThreadId()
{
    if (current.id == 0)
        current.id = ReserveThreadId();
    return current.id;
}

} // namespace platform
