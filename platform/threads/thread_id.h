#pragma once
// Thread identifiers of our own: assigned once per thread from a process-wide counter and never
// reused, so a message posted to a finished worker's identifier can never reach another thread.

#include "platform/core/win_types.h"

namespace platform {

DWORD GetCurrentThreadId();

// Reserves an identifier for a thread that is about to be created (a worker created suspended
// knows its identifier before it runs); the new thread adopts it with AdoptThreadId.
DWORD ReserveThreadId();
void AdoptThreadId(DWORD id);

} // namespace platform
