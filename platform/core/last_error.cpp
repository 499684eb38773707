/*
 * Keeps one error code per thread, 0 until first set.
 */
#include "platform/core/last_error.h"

namespace platform {

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

} // namespace platform
