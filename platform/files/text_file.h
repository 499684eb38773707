#pragma once
// Reads a state file (lease, pid, resolver, /proc) whole, up to a bound. A file that someone else
// may control cannot block, exhaust memory or redirect the read: it is opened non-blocking,
// without following a final symlink unless a link is expected there, and taken only when it is a
// regular file within the bound. Anything else reads as unreadable, at once.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

enum class FinalLink { Refused, Followed };

struct StateFile {
    std::string bytes;
    std::time_t modified = 0; // seconds since 1970 UTC
};

// Nothing when the file is missing, no regular file (FIFO, device, folder, symlink where refused),
// larger than maxBytes, or cannot be read.
std::optional<StateFile> ReadStateFile(const std::string& path, std::size_t maxBytes,
                                       FinalLink link = FinalLink::Refused);
// The same for a file of an open folder (a /proc/PID folder, so the reads stay with one process);
// AT_FDCWD takes a path as ReadStateFile does.
std::optional<StateFile> ReadStateFileAt(int folderFd, const std::string& name, std::size_t maxBytes);

// The bytes of ReadStateFile; empty when unreadable.
std::string ReadTextFile(const std::string& path, std::size_t maxBytes = 4u << 20,
                         FinalLink link = FinalLink::Refused);

} // namespace platform
