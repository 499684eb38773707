#pragma once
// One hive stored in one file. Reads need no lock: a save replaces the file by rename, so a reader
// sees the old hive or the new one. Saves take an exclusive lock on "<file>.lock", re-read the
// file under it (so keys another process saved meanwhile survive), then write "<file>.tmp-XXXXXX",
// fsync it and rename it over the hive; the file is mode 0600. A file that does not parse is
// renamed to "<file>.corrupt-<UTC time>[-n]", never overwritten, and the hive starts empty.

#include "platform/registry/hive.h"

#include <functional>
#include <string>

namespace platform {

struct HiveRead {
    DWORD code = NO_ERROR; // an unreadable (not unparsable) file gives an error and an empty hive
    Hive hive;
};

class HiveFile {
public:
    explicit HiveFile(std::string path) : path_(std::move(path)) {}

    // The stored hive; an absent file is an empty hive.
    HiveRead read() const;
    // Applies change to the hive as stored right now and saves the result. A change that returns
    // an error saves nothing.
    DWORD update(const std::function<DWORD(Hive&)>& change) const;

    const std::string& path() const { return path_; }
    std::string lockPath() const { return path_ + ".lock"; }
    std::string tempPrefix() const { return path_ + ".tmp-"; }
    std::string corruptPrefix() const { return path_ + ".corrupt-"; }

private:
    HiveRead readLocked() const;
    int keepAside() const; // 0 or errno
    void removeStaleTemps() const;
    DWORD save(const Hive& hive) const;

    std::string path_;
};

} // namespace platform
