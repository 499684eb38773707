#pragma once
// Hand-offs from a worker thread to the main thread: the call runs on the Qt event loop of the
// main thread while the worker waits for it. Once the application is terminating (its main loop
// has ended, or the application object is going away) no hand-off runs any more and waiting
// workers are let go, so nothing deadlocks and nothing touches a window that is being freed.

#include <functional>

namespace platform {

// Runs call on the main thread and returns once it has returned: true. Returns false without
// running it when the application is terminating or there is no application object. Called on
// the main thread itself, it runs the call at once. An exception that leaves the call is
// rethrown here, on the calling thread.
bool Synchronize(const std::function<void()>& call);

// True once the application's main loop has received its quit, and while the application
// object is being destroyed.
bool ApplicationTerminated();

// True on the thread of the application object (the main thread), which is the process's first
// thread. Any other thread gets false without touching Qt.
bool IsMainThread();

// Hooks the current application object so that its end is noticed. Call on the main thread;
// repeated calls are cheap. TThread does it when a thread is created.
void WatchApplication();

} // namespace platform
