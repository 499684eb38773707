#include "platform/dhcp/process_trust.h"

#include "platform/core/unique_fd.h"
#include "platform/dhcp/text_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool rootOnly(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Walks an absolute path from / without following any link, checking each step; the last one
// must be a regular file (or a folder when asked). Its stat on success.
std::optional<struct stat> walkRootOnly(const std::string& path, bool folder)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0 || !rootOnly(st))
        return std::nullopt;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        if (part == "." || part == ".." || !S_ISDIR(st.st_mode))
            return std::nullopt;
        UniqueFd next(::openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() || ::fstat(next.get(), &st) != 0 || !rootOnly(st))
            return std::nullopt;
        at = std::move(next);
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

// Real and effective uid from the "Uid:" line of /proc/PID/status.
bool runsAsRoot(int procFolderFd)
{
    const auto status = ReadStateFileAt(procFolderFd, "status", 64u << 10);
    if (!status)
        return false;
    std::istringstream lines(status->bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream ids(line.substr(4));
        long real = -1, effective = -1;
        return ids >> real >> effective && real == 0 && effective == 0;
    }
    return false;
}

} // namespace

std::optional<std::string> RootOnlyFile(const std::string& path)
{
    char canonical[PATH_MAX];
    if (!::realpath(path.c_str(), canonical) || !walkRootOnly(canonical, false))
        return std::nullopt;
    return std::string(canonical);
}

bool RootOnlyFolder(const std::string& path)
{
    char canonical[PATH_MAX];
    return ::realpath(path.c_str(), canonical) && walkRootOnly(canonical, true);
}

ProcessTrust TrustOfProcess(int procFolderFd)
{
    if (!runsAsRoot(procFolderFd))
        return ProcessTrust::Foreign;
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(procFolderFd, "exe", target, sizeof target - 1);
    if (n <= 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        return denied && ::geteuid() != 0 ? ProcessTrust::RootUnverified : ProcessTrust::Foreign;
    }
    target[n] = '\0';
    // The link names the executable as the process's own mount namespace sees it: the file at
    // that path here must be the very file it runs (not a deleted or replaced one).
    struct stat running {};
    const auto checked = walkRootOnly(target, false);
    if (!checked || ::fstatat(procFolderFd, "exe", &running, 0) != 0 || running.st_dev != checked->st_dev ||
        running.st_ino != checked->st_ino)
        return ProcessTrust::Foreign;
    return ProcessTrust::Verified;
}

} // namespace platform
