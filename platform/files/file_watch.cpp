/*
 * Waits for a write through inotify on the folder rather than the file, so a file created or
 * renamed into place later is noticed too. The constructor sets up the watch and waitForWrite
 * polls it; if the setup failed, the descriptor is invalid and a wait returns false at once.
 */
#include "platform/files/file_watch.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

FileWatch::FileWatch(const std::string& folder, const std::string& fileName) : fileName_(fileName)
{
    fd_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (fd_.valid() && ::inotify_add_watch(fd_.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        fd_.reset();
}

bool FileWatch::waitForWrite(int boundMs)
{
    if (!fd_.valid())
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Recomputed each round, so interrupted polls and events for other files do not extend the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, left < 0 ? 0 : static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && fileName_ == e->name)
                return true;
            // Records vary in length: len counts the padded name that follows the fixed header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

} // namespace platform
