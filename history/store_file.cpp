#include "history/store_file.h"

#include "platform/core/unique_fd.h"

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

// Who the store's folder and file must belong to: the user the thread acts as.
uid_t expectedOwner(const platform::UserFolder& folder)
{
    return folder.owner() ? folder.owner()->uid : ::getuid();
}

// Anyone else who may write the folder may swap the file for a link between our check and
// SQLite's open, so the folder must be the user's and closed to others.
std::string checkFolder(const platform::UserFolder& folder, const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "history: " + path + " is a link; refused";
    if (::fstat(folder.fd(), &st) != 0)
        return failure("cannot read the folder", path, errno);
    if (st.st_uid != expectedOwner(folder))
        return "history: the folder " + path + " belongs to someone else";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "history: others may write the folder " + path;
    return {};
}

// The file opened without following a link; `flags` says whether it may be created.
std::string checkFile(const platform::UserFolder& folder, const std::string& name, const std::string& path,
                      int flags, bool& missing)
{
    platform::UniqueFd fd(::openat(folder.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) {
        missing = errno == ENOENT;
        return errno == ELOOP ? "history: " + path + " is a link; refused" : failure("cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return failure("cannot read", path, errno);
    if (!S_ISREG(st.st_mode))
        return "history: " + path + " is not a regular file";
    if (st.st_uid != expectedOwner(folder))
        return "history: " + path + " belongs to someone else";
    if ((flags & O_CREAT) && (st.st_mode & 0077) && ::fchmod(fd.get(), 0600) != 0)
        return failure("cannot make private", path, errno);
    return {};
}

StoreFile openStore(const std::string& path, bool create)
{
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return {"history: no absolute path for the store (set XDG_STATE_HOME or HOME)"};
    const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
    const platform::UserFolder folder(folderPath, create ? platform::UserFolder::Create : platform::UserFolder::OpenOnly);
    if (folder.missing())
        return {{}, true, folder.owner()};
    if (!folder.ok())
        return {"history: " + folder.error(), false, folder.owner()};
    StoreFile found{checkFolder(folder, folderPath), false, folder.owner()};
    if (found.error.empty())
        found.error = checkFile(folder, path.substr(slash + 1), path, create ? O_RDWR | O_CREAT : O_RDONLY, found.missing);
    found.missing = found.missing && !create; // a file that could not be made is an error
    if (found.missing)
        found.error.clear();
    return found;
}

} // namespace

StoreFile PrepareStoreFile(const std::string& path) { return openStore(path, true); }

StoreFile FindStoreFile(const std::string& path) { return openStore(path, false); }

} // namespace history
