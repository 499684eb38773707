#pragma once
// "Process all pending messages" of the main thread: everything the Qt event loop has queued,
// which includes hand-offs that worker threads post to the main thread.

namespace platform {

// Runs every pending event of the calling (main) thread once and returns; never blocks.
void ProcessMessages();

// Blocks until at least one event arrives or maxWaitMs passes, then processes what is pending.
// Never spins: it sleeps in the event loop's own wait.
void WaitForMessages(int maxWaitMs);

} // namespace platform
