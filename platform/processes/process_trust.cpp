#include "platform/processes/process_trust.h"

#include "platform/core/trusted_path.h"
#include "platform/files/text_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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
    const auto checked = WalkRootOnly(target, PathKind::File);
    if (!checked || ::fstatat(procFolderFd, "exe", &running, 0) != 0 || running.st_dev != checked->st_dev ||
        running.st_ino != checked->st_ino)
        return ProcessTrust::Foreign;
    return ProcessTrust::Verified;
}

} // namespace platform
