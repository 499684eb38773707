#include "history/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace history {
namespace {

std::string failure(const std::string& what, const std::string& path, int error)
{
    return "history: " + what + " " + path + ": " + std::strerror(error);
}

// Folders above the store are made as `mkdir -p` does, owner only, as the XDG rules ask.
std::string makeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return failure("cannot create the folder", prefix, errno);
        if (slash == std::string::npos)
            return {};
    }
}

// Anyone else who may write the folder may swap the file for a link between our check and
// SQLite's open, so the folder must be the user's and closed to others.
std::string checkFolder(const std::string& folder)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return failure("cannot read the folder", folder, errno);
    if (!S_ISDIR(st.st_mode))
        return "history: " + folder + " is not a folder (a link is refused)";
    if (st.st_uid != ::getuid())
        return "history: the folder " + folder + " belongs to someone else";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "history: others may write the folder " + folder;
    return {};
}

std::string checkFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return errno == ELOOP ? "history: " + path + " is a link; refused" : failure("cannot open", path, errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = failure("cannot read", path, errno);
    else if (!S_ISREG(st.st_mode))
        error = "history: " + path + " is not a regular file";
    else if (st.st_uid != ::getuid())
        error = "history: " + path + " belongs to someone else";
    else if ((st.st_mode & 0077) && ::fchmod(fd, 0600) != 0)
        error = failure("cannot make private", path, errno);
    ::close(fd);
    return error;
}

} // namespace

std::string PrepareStoreFile(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return "history: no absolute path for the store (set XDG_STATE_HOME or HOME)";
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (std::string error = makeFolders(folder); !error.empty())
        return error;
    if (std::string error = checkFolder(folder); !error.empty())
        return error;
    return checkFile(path);
}

} // namespace history
