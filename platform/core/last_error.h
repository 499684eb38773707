#pragma once
// The calling thread's last error code, as GetLastError/SetLastError keep it. Winsock's
// WSAGetLastError reads the same slot, as it does on the original platform.

#include "platform/core/win_types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD code);
inline DWORD WSAGetLastError() { return GetLastError(); }
inline void WSASetLastError(DWORD code) { SetLastError(code); }

} // namespace platform
