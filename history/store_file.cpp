#include "history/store_file.h"

#include "platform/core/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace history {
namespace {

// Who the store's folder and file must belong to: the user the thread acts as.
uid_t expectedOwner(const platform::UserFolder& folder)
{
    return folder.owner() ? folder.owner()->uid : ::getuid();
}

// Anyone else who may write the folder may swap the file for a link between our check and
// SQLite's open, so the folder must be the user's and closed to others.
StoreError checkFolder(const platform::UserFolder& folder, const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return {StoreErrc::Link, path};
    if (::fstat(folder.fd(), &st) != 0)
        return {StoreErrc::FolderUnreadable, path, errno};
    if (st.st_uid != expectedOwner(folder))
        return {StoreErrc::FolderNotTheUsers, path};
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return {StoreErrc::FolderOpenToOthers, path};
    return {};
}

// The file opened without following a link; `flags` says whether it may be created.
StoreError checkFile(const platform::UserFolder& folder, const std::string& name, const std::string& path,
                     int flags, bool& missing)
{
    platform::UniqueFd fd(::openat(folder.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) {
        missing = errno == ENOENT;
        return errno == ELOOP ? StoreError{StoreErrc::Link, path} : StoreError{StoreErrc::CannotOpen, path, errno};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {StoreErrc::CannotRead, path, errno};
    if (!S_ISREG(st.st_mode))
        return {StoreErrc::NotRegularFile, path};
    if (st.st_uid != expectedOwner(folder))
        return {StoreErrc::FileNotTheUsers, path};
    if ((flags & O_CREAT) && (st.st_mode & 0077) && ::fchmod(fd.get(), 0600) != 0)
        return {StoreErrc::CannotMakePrivate, path, errno};
    return {};
}

StoreFile openStore(const std::string& path, bool create)
{
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return {StoreError{StoreErrc::NoPath}};
    const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
    const platform::UserFolder folder(folderPath, create ? platform::UserFolder::Create : platform::UserFolder::OpenOnly);
    if (folder.missing())
        return {{}, true, folder.owner()};
    if (!folder.ok())
        return {StoreError{StoreErrc::FolderRefused, folderPath, 0, folder.error()}, false, folder.owner()};
    StoreFile found{checkFolder(folder, folderPath), false, folder.owner()};
    if (found.error.ok())
        found.error = checkFile(folder, path.substr(slash + 1), path, create ? O_RDWR | O_CREAT : O_RDONLY, found.missing);
    found.missing = found.missing && !create; // a file that could not be made is an error
    if (found.missing)
        found.error = {};
    return found;
}

} // namespace

StoreFile PrepareStoreFile(const std::string& path) { return openStore(path, true); }

StoreFile FindStoreFile(const std::string& path) { return openStore(path, false); }

} // namespace history
