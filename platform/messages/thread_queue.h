#pragma once
// Thread message queues. Every thread (identified by platform::GetCurrentThreadId) has one queue
// for messages posted to it and to the windows it owns. Windows owned by the Qt main thread are
// served by the Qt event loop instead (see hidden_window.h).

#include "platform/messages/message_types.h"

#include <cstddef>

namespace platform {

// Queues a message for the thread; fails (FALSE, ERROR_INVALID_THREAD_ID) for an identifier that
// was never issued or whose thread has ended. A thread that has not yet asked for messages
// still gets it: its queue exists from the first post.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message for a window; it is dispatched on the window's own thread.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Blocks until a message for the calling thread (window == 0: any; else that window's) in the
// range [filterMin, filterMax] (both 0: all) arrives. Returns 0 for WM_QUIT, else non-zero.
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);

// Nothing to translate without a keyboard; kept for the shape of a message loop.
BOOL TranslateMessage(const MSG* msg);

// Calls the window procedure of msg->hwnd; thread messages (hwnd 0) are not dispatched.
LRESULT DispatchMessage(const MSG* msg);

// Queues that exist now: one per live thread that was posted to or asked for messages. For the
// soak and the tests.
std::size_t ThreadQueueCount();

} // namespace platform
