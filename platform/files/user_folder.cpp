#include "platform/files/user_folder.h"

#include "platform/core/trusted_path.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// glibc's setgroups changes every thread of the process; the system call changes this thread
// alone, as setfsuid and setfsgid do.
int setThreadGroups(const std::vector<gid_t>& groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0 ? 0 : errno;
}

// -1 names no one: the calls then only say who the thread is.
uid_t fileSystemUid() { return uid_t(::setfsuid(uid_t(-1))); }
gid_t fileSystemGid() { return gid_t(::setfsgid(gid_t(-1))); }

int makeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

} // namespace

ActingAs::ActingAs(const std::optional<FolderOwner>& owner)
{
    if (!owner)
        return;
    // Root's own groups would still open what root's group may: the thread keeps none.
    const int count = ::getgroups(0, nullptr);
    groups_.resize(std::size_t(std::max(count, 0)));
    if (count < 0 || ::getgroups(count, groups_.data()) != count) {
        error_ = errno ? errno : EPERM;
        return;
    }
    if ((error_ = setThreadGroups({})) != 0)
        return;
    changed_ = true;
    gid_ = gid_t(::setfsgid(owner->gid));
    uid_ = uid_t(::setfsuid(owner->uid));
    if (fileSystemUid() != owner->uid || fileSystemGid() != owner->gid)
        error_ = EPERM;
}

ActingAs::~ActingAs()
{
    if (!changed_)
        return;
    // Back to whom the thread was before, which may be the same user for a nested scope.
    ::setfsuid(uid_);
    ::setfsgid(gid_);
    setThreadGroups(groups_);
}

UserFolder::UserFolder(const std::string& folder, Mode mode)
{
    if (::geteuid() == 0) {
        walkAsRoot(folder, mode);
        return;
    }
    if (const int err = mode == Create ? makeFolders(folder) : 0) {
        fail(err, "cannot create the folder " + folder);
        return;
    }
    fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (const int err = errno; !fd_.valid())
        fail(err, "cannot open the folder " + folder);
}

void UserFolder::walkAsRoot(const std::string& folder, Mode mode)
{
    const auto parts = PathParts(folder);
    if (!parts)
        return fail(EINVAL, "not an absolute path without . or ..: " + folder);
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string reached;
    std::size_t next = 0;
    // What exists is walked as root, each part opened as itself; the owner is the first folder
    // on the way that is not root's.
    for (; next < parts->size(); ++next) {
        struct stat st {};
        UniqueFd part = OpenPartNoFollow(at.get(), (*parts)[next], st);
        const int err = errno;
        if (!part.valid() && err == ENOENT)
            break;
        reached += "/" + (*parts)[next];
        if (!step(part, err, st, reached))
            return;
        if (!owner_ && st.st_uid != 0)
            owner_ = FolderOwner{st.st_uid, st.st_gid};
        at = std::move(part);
    }
    if (next < parts->size() && mode == OpenOnly)
        return fail(ENOENT, "no folder " + folder);
    acting_.emplace(owner_);
    if (acting_->error())
        return fail(acting_->error(), "cannot act as the owner of " + (reached.empty() ? "/" : reached));
    for (; next < parts->size(); ++next) {
        const std::string& name = (*parts)[next];
        reached += "/" + name;
        if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            return fail(err, "cannot create the folder " + reached);
        }
        struct stat st {};
        UniqueFd part = OpenPartNoFollow(at.get(), name, st);
        if (!step(part, errno, st, reached))
            return;
        at = std::move(part);
    }
    fd_.reset(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (const int err = errno; !fd_.valid())
        fail(err, "cannot open the folder " + folder);
}

bool UserFolder::step(const UniqueFd& part, int err, const struct stat& st, const std::string& reached)
{
    if (!part.valid())
        fail(err, "cannot open " + reached);
    else if (S_ISLNK(st.st_mode))
        fail(ELOOP, reached + " is a link, and root follows no link into a user's folder");
    else if (!S_ISDIR(st.st_mode))
        fail(ENOTDIR, reached + " is not a folder");
    return part.valid() && S_ISDIR(st.st_mode);
}

void UserFolder::fail(int err, const std::string& text)
{
    fd_.reset();
    err_ = err;
    error_ = err == ELOOP || err == ENOTDIR || err == EINVAL ? text : text + ": " + std::strerror(err);
}

int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

int ReplaceFileAt(int folderFd, const std::string& name, std::string_view bytes, mode_t mode)
{
    // O_EXCL opens nothing that is already there, link or not; the dot keeps it out of listings.
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temp = "." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd.reset(::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.valid() && errno != EEXIST)
            return errno;
    }
    if (!fd.valid())
        return EEXIST;
    int err = WriteAll(fd.get(), bytes);
    if (!err && ::fsync(fd.get()) != 0)
        err = errno;
    fd.reset();
    if (!err && ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0)
        err = errno;
    if (err)
        ::unlinkat(folderFd, temp.c_str(), 0);
    else
        ::fsync(folderFd); // renamed already: a failed folder sync is no failed write
    return err;
}

} // namespace platform
