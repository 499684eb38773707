#include "platform/registry/hive_file.h"

#include "platform/registry/hive_text.h"
#include "platform/registry/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

namespace platform {
namespace {

DWORD codeOf(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_CANT_ACCESS_FILE;
    }
}

std::string dirOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The whole file, or errno.
int readAll(const std::string& path, std::string& out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

int writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Missing folders on the way are made private to the user, as the config folder should be.
int makeDirs(const std::string& dir)
{
    for (std::size_t sep = dir.find('/', 1);; sep = dir.find('/', sep + 1)) {
        const std::string part = dir.substr(0, sep);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (sep == std::string::npos)
            return 0;
    }
}

int fsyncDir(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

// Holds an exclusive lock on the lock file for its lifetime. Waits while another process saves.
class HiveLock {
public:
    explicit HiveLock(const std::string& lockPath)
        : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (!fd_.valid()) {
            error_ = errno;
            return;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    int error() const { return error_; }

private:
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
    std::string bytes;
    if (const int err = readAll(path_, bytes))
        return {err == ENOENT ? NO_ERROR : codeOf(err), Hive()};
    HiveParse parsed = ParseHiveText(bytes);
    if (parsed.ok)
        return {NO_ERROR, std::move(parsed.hive)};
    // Only a holder of the lock may move the file: another process may be replacing it right now.
    HiveLock lock(lockPath());
    if (lock.error())
        return {codeOf(lock.error()), Hive()};
    return readLocked();
}

HiveRead HiveFile::readLocked() const
{
    std::string bytes;
    if (const int err = readAll(path_, bytes))
        return {err == ENOENT ? NO_ERROR : codeOf(err), Hive()};
    HiveParse parsed = ParseHiveText(bytes);
    if (!parsed.ok) {
        if (const int err = keepAside())
            return {codeOf(err), Hive()}; // still in place: it must not be saved over
        return {NO_ERROR, Hive()};
    }
    return {NO_ERROR, std::move(parsed.hive)};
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

DWORD HiveFile::save(const Hive& hive) const
{
    std::string tmp = tempPrefix() + "XXXXXX";
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd.valid())
        return codeOf(errno);
    int err = writeAll(fd.get(), FormatHiveText(hive));
    if (!err && (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0))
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
    if (const int err = makeDirs(dirOf(path_)))
        return codeOf(err);
    HiveLock lock(lockPath());
    if (lock.error())
        return codeOf(lock.error());
    removeStaleTemps();
    HiveRead current = readLocked();
    if (current.code != NO_ERROR)
        return current.code; // never replace a hive we could not read
    if (const DWORD code = change(current.hive))
        return code;
    return save(current.hive);
}

} // namespace platform
