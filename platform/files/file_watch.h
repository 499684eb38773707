#pragma once
// Waits, with a bound, for a client to write one file of its state folder: clients that renew in
// the background (dhcpcd) rewrite their lease file when a server answered.

#include "platform/core/unique_fd.h"

#include <string>

namespace platform {

class FileWatch {
public:
    // Starts watching before the command that leads to the write, so no write is missed.
    FileWatch(const std::string& folder, const std::string& fileName);

    // True when the file was written (closed after writing, or renamed into place) in time.
    bool waitForWrite(int boundMs);

private:
    UniqueFd fd_;
    std::string fileName_;
};

} // namespace platform
