#include "platform/threads/thread_id.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<DWORD> nextId{1};
thread_local DWORD currentId = 0;
} // namespace

DWORD ReserveThreadId() { return nextId.fetch_add(1, std::memory_order_relaxed); }

void AdoptThreadId(DWORD id) { currentId = id; }

DWORD GetCurrentThreadId()
{
    if (currentId == 0)
        currentId = ReserveThreadId();
    return currentId;
}

} // namespace platform
