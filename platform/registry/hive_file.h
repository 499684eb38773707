#pragma once
// One hive stored in one file. Reads need no lock: a save replaces the file by rename, so a reader
// sees the old hive or the new one. Saves take an exclusive lock on "<file>.lock", re-read the
// file under it (so keys another process saved meanwhile survive), then write "<file>.tmp-XXXXXX",
// fsync it and rename it over the hive. A file that does not parse, is no regular file (a link,
// a FIFO) or is larger than a hive may be is renamed to "<file>.corrupt-<UTC time>[-n]", never
// overwritten, and the hive starts empty.
//
// The program may run as root over a user's folder (sudo -E): the folder is reached without a
// link and handled as its owner (platform/files/user_folder.h), so files and folders root creates
// there are the owner's from the start; the lock and temporary files are never opened through a
// link, and a save keeps the owner and mode of the file it replaces (or refuses). Waiting for
// another process's lock is bounded.

#include "platform/registry/hive.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform {

struct HiveRead {
    DWORD code = NO_ERROR; // an unreadable (not unparsable) file gives an error and an empty hive
    Hive hive;
};

class HiveFile {
public:
    static constexpr std::chrono::milliseconds kLockWait{3000};

    explicit HiveFile(std::string path, std::chrono::milliseconds lockWait = kLockWait)
        : path_(std::move(path)), lockWait_(lockWait)
    {
    }

    // The stored hive; an absent file is an empty hive.
    HiveRead read() const;
    // Applies change to the hive as stored right now and saves the result. A change that returns
    // an error saves nothing; so does a lock held by another process beyond the wait
    // (ERROR_SHARING_VIOLATION).
    DWORD update(const std::function<DWORD(Hive&)>& change) const;

    const std::string& path() const { return path_; }
    std::string lockPath() const { return path_ + ".lock"; }
    std::string tempPrefix() const { return path_ + ".tmp-"; }
    std::string corruptPrefix() const { return path_ + ".corrupt-"; }

private:
    // Who a saved file belongs to, and its permission bits.
    struct Ownership {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    struct Stored {
        HiveRead read;
        Ownership owner;
    };

    Stored readLocked() const;
    int keepAside() const; // 0 or errno
    void removeStaleTemps() const;
    DWORD save(const std::string& text, const Ownership& owner) const;

    std::string path_;
    std::chrono::milliseconds lockWait_;
};

} // namespace platform
