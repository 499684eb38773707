#pragma once
// Internal to platform/messages and platform/sockets: who owns a window and how a message
// reaches it, and posting with a last-moment check.

#include "platform/messages/message_types.h"

#include <functional>
#include <memory>

namespace platform::detail {

struct WindowOwner {
    DWORD thread = 0;
    bool mainLoop = false; // served by the Qt event loop of the main thread
};

// The owner of a live window; false for a window that does not exist.
bool FindWindowOwner(HWND window, WindowOwner& owner);

// Calls the window's procedure on the calling thread; 0 when the window no longer exists.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message on a thread's queue. deliverable, when given, runs as the message is taken
// out of the queue; false drops the message unseen.
BOOL PostToThread(DWORD threadId, const MSG& msg, std::function<bool()> deliverable);

// PostMessage whose message is dropped if deliverable() says false at delivery time.
BOOL PostMessageChecked(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::function<bool()> deliverable);

// True when the calling thread is the Qt main thread of a running application.
bool OnQtMainThread();

} // namespace platform::detail
