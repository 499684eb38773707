#pragma once
// Thread identifiers of our own: assigned once per thread from a process-wide counter and never
// reused, so a message posted to a finished worker's identifier can never reach another thread.
// Only the identifiers of threads that have not ended are remembered: an identifier below the
// counter that is not live belongs to a thread that is over, for good.

#include "platform/core/win_types.h"

#include <cstddef>

namespace platform {

DWORD GetCurrentThreadId();

// Reserves an identifier for a thread that is about to be created (a worker created suspended
// knows its identifier before it runs); the new thread adopts it with AdoptThreadId. An
// identifier that no thread will adopt is given back with RetireThreadId.
DWORD ReserveThreadId();
void AdoptThreadId(DWORD id);
void RetireThreadId(DWORD id);

// True from an identifier's reservation until its thread has ended.
bool ThreadIdIsLive(DWORD id);

// Identifiers now live; for the soak and the tests.
std::size_t LiveThreadIdCount();

// Called with the identifier on the ending thread itself, once the identifier is no longer live,
// so that what is kept per thread goes with it. One hook for the process (the message queues).
using ThreadEndHook = void (*)(DWORD id);
void SetThreadEndHook(ThreadEndHook hook);

} // namespace platform
