#include "platform/registry/hive_file.h"

#include "platform/core/unique_fd.h"
#include "platform/files/user_folder.h"
#include "platform/registry/hive_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <thread>

namespace platform {
namespace {

constexpr uid_t kNoOwner = static_cast<uid_t>(-1);

DWORD codeOf(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_CANT_ACCESS_FILE;
    }
}

std::string dirOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// What the hive's path holds.
struct FileBytes {
    int err = 0;           // errno when it exists but cannot be read; ENOENT when absent
    bool notAHive = false; // a link, FIFO, device or folder, or larger than a hive may be
    struct stat st{};
    std::string bytes;
};

FileBytes readHiveFile(const std::string& path)
{
    FileBytes f;
    // O_NONBLOCK: a FIFO in the hive's place must not hold the program in open().
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        f.err = errno == ELOOP ? 0 : errno;
        f.notAHive = errno == ELOOP;
        return f;
    }
    if (::fstat(fd.get(), &f.st) != 0) {
        f.err = errno;
        return f;
    }
    f.notAHive = !S_ISREG(f.st.st_mode) || static_cast<std::size_t>(f.st.st_size) > kMaxHiveBytes;
    if (f.notAHive)
        return f;
    // The file may grow meanwhile: reading one byte past the bound is enough to know.
    f.bytes.resize(static_cast<std::size_t>(f.st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == f.bytes.size()) {
            if (got > kMaxHiveBytes)
                break;
            f.bytes.resize(std::min(2 * got, kMaxHiveBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), f.bytes.data() + got, f.bytes.size() - got);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            f.err = errno;
            return f;
        }
        got += static_cast<std::size_t>(n);
    }
    f.bytes.resize(got);
    f.notAHive = got > kMaxHiveBytes;
    return f;
}

int fsyncDir(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

// Holds an exclusive lock on the lock file for its lifetime. Waits a bounded time while another
// process holds it, then gives EWOULDBLOCK.
class HiveLock {
public:
    HiveLock(const std::string& lockPath, std::chrono::milliseconds wait)
    {
        if (open(lockPath))
            lock(wait);
    }
    int error() const { return error_; }

private:
    // Read-only is enough for flock, so nothing is ever written through the lock file.
    bool open(const std::string& path)
    {
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_.valid())
            return true;
        if (errno != EEXIST) {
            error_ = errno;
            return false;
        }
        // O_NONBLOCK: a FIFO in its place must not hold the program in open().
        fd_.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st{};
        if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) {
            error_ = errno;
            return false;
        }
        if (!S_ISREG(st.st_mode))
            error_ = EACCES;
        return error_ == 0;
    }

    void lock(std::chrono::milliseconds wait)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + wait;
        std::chrono::milliseconds pause{1};
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            const Clock::time_point now = Clock::now();
            if (errno != EWOULDBLOCK || now >= deadline) {
                error_ = errno;
                return;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds{50});
        }
    }

    UniqueFd fd_;
    int error_ = 0;
};

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

} // namespace

HiveRead HiveFile::read() const
{
    // Setting a damaged file aside writes: under sudo -E, as the folder's owner and not through a link.
    const UserFolder folder(dirOf(path_), UserFolder::OpenOnly);
    if (folder.missing())
        return {NO_ERROR, Hive()};
    if (!folder.ok())
        return {codeOf(folder.errorNumber()), Hive()};
    FileBytes f = readHiveFile(path_);
    if (f.err)
        return {f.err == ENOENT ? NO_ERROR : codeOf(f.err), Hive()};
    if (!f.notAHive) {
        HiveParse parsed = ParseHiveText(f.bytes);
        if (parsed.ok)
            return {NO_ERROR, std::move(parsed.hive)};
    }
    // Only a holder of the lock may move the file: another process may be replacing it right now.
    HiveLock lock(lockPath(), lockWait_);
    if (lock.error())
        return {codeOf(lock.error()), Hive()};
    return readLocked().read;
}

HiveFile::Stored HiveFile::readLocked() const
{
    Stored s{{}, {kNoOwner, static_cast<gid_t>(-1), 0600}};
    FileBytes f = readHiveFile(path_);
    if (f.err) {
        s.read.code = f.err == ENOENT ? NO_ERROR : codeOf(f.err);
        return s;
    }
    if (!f.notAHive) {
        HiveParse parsed = ParseHiveText(f.bytes);
        if (parsed.ok) {
            s.read.hive = std::move(parsed.hive);
            s.owner = {f.st.st_uid, f.st.st_gid, static_cast<mode_t>(f.st.st_mode & 0777)};
            return s;
        }
    }
    if (const int err = keepAside())
        s.read.code = codeOf(err); // still in place: it must not be saved over
    return s;
}

int HiveFile::keepAside() const
{
    const std::string base = corruptPrefix() + utcStamp();
    std::string target = base;
    for (int n = 2; n < 1000; ++n) {
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EINVAL) {
            // The file system cannot rename without replacing: a hard link never replaces either.
            if (::link(path_.c_str(), target.c_str()) == 0)
                return ::unlink(path_.c_str()) == 0 ? 0 : errno;
        }
        if (errno != EEXIST)
            return errno;
        target = base + "-" + std::to_string(n);
    }
    return EEXIST;
}

// Temporary files exist only while their writer holds the lock; one seen under the lock was left
// by a writer that died half-way.
void HiveFile::removeStaleTemps() const
{
    const std::string dir = dirOf(path_);
    const std::string prefix = std::filesystem::path(tempPrefix()).filename().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

DWORD HiveFile::save(const std::string& text, const Ownership& owner) const
{
    std::string tmp = tempPrefix() + "XXXXXX";
    // mkostemp creates with O_EXCL, so a link left at that name is never followed.
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return codeOf(errno);
    struct stat made{};
    int err = ::fstat(fd.get(), &made) == 0 ? 0 : errno;
    if (!err && owner.uid != kNoOwner && (made.st_uid != owner.uid || made.st_gid != owner.gid))
        err = ::fchown(fd.get(), owner.uid, owner.gid) == 0 ? 0 : errno; // refused unless allowed
    if (!err && ::fchmod(fd.get(), owner.mode) != 0)
        err = errno;
    if (!err)
        err = WriteAll(fd.get(), text);
    if (!err && ::fsync(fd.get()) != 0)
        err = errno;
    fd.reset();
    if (!err && ::rename(tmp.c_str(), path_.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return codeOf(err);
    }
    fsyncDir(dirOf(path_)); // the rename has happened: a failed directory sync is not a failed save
    return NO_ERROR;
}

DWORD HiveFile::update(const std::function<DWORD(Hive&)>& change) const
{
    // Under sudo -E the folder is the user's: reached without a link, and everything made in it
    // is made as its owner.
    const UserFolder folder(dirOf(path_), UserFolder::Create);
    if (!folder.ok())
        return codeOf(folder.errorNumber());
    HiveLock lock(lockPath(), lockWait_);
    if (lock.error())
        return codeOf(lock.error());
    removeStaleTemps();
    Stored current = readLocked();
    if (current.read.code != NO_ERROR)
        return current.read.code; // never replace a hive we could not read
    if (const DWORD code = change(current.read.hive))
        return code;
    const std::string text = FormatHiveText(current.read.hive);
    if (text.size() > kMaxHiveBytes)
        return ERROR_NOT_ENOUGH_MEMORY; // it could not be read back
    return save(text, current.owner);
}

} // namespace platform
