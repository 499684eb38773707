#pragma once
// Writing under a user's home or XDG folders, also as root (sudo -E keeps HOME and the XDG
// variables): what root makes there must be the user's from the start, and no link the user
// planted may lead it anywhere else.
//
// While euid is 0 a folder is reached by an openat walk from / that follows no link: a link on
// the way refuses the folder. Below the first folder on the way that is not root's, the thread
// works with that folder owner's file-system identity (setfsuid, setfsgid, no supplementary
// groups) for as long as it acts there, so folders and files it makes are that user's, and a
// path swapped for a link meanwhile reaches only what the user could reach. Any other user works
// as they are: their own links are theirs to follow.

#include "platform/core/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whose file-system identity the files of a folder are handled with.
struct FolderOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The calling thread works as `owner` for the object's lifetime, and as before after it; nothing
// changes without an owner.
class ActingAs {
public:
    explicit ActingAs(const std::optional<FolderOwner>& owner);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    // 0, or the errno that kept the thread from taking the identity.
    int error() const { return error_; }

private:
    bool changed_ = false;
    int error_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<gid_t> groups_; // the supplementary groups to give back
};

class UserFolder {
public:
    enum Mode { OpenOnly, Create };

    // Opens the absolute `folder`; Create makes the missing folders on the way, private (0700).
    // The thread acts as the folder's owner (above) until the object goes.
    UserFolder(const std::string& folder, Mode mode);
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;

    bool ok() const { return fd_.valid(); }
    // OpenOnly: the folder or one above it does not exist (no error to tell then).
    bool missing() const { return err_ == ENOENT; }
    int fd() const { return fd_.get(); }
    // errno of the failure (ELOOP for a link on the way) and the sentence for the user.
    int errorNumber() const { return err_; }
    const std::string& error() const { return error_; }
    // Whom the thread acts as here: none when it acts as itself.
    const std::optional<FolderOwner>& owner() const { return owner_; }

private:
    void walkAsRoot(const std::string& folder, Mode mode);
    // Whether an opened part may be walked through (`err`: why it did not open); the failure is
    // kept when not.
    bool step(const UniqueFd& part, int err, const struct stat& st, const std::string& reached);
    void fail(int err, const std::string& text);

    std::optional<FolderOwner> owner_;
    std::optional<ActingAs> acting_;
    UniqueFd fd_;
    int err_ = 0;
    std::string error_;
};

// Writes all of `bytes` to `fd`; 0 or errno.
int WriteAll(int fd, std::string_view bytes);

// Writes `bytes` as a new file beside `name` in the open folder and renames it over `name`: a
// link standing there is replaced, never followed, and a reader sees the old file or the new one.
// 0 or errno.
int ReplaceFileAt(int folderFd, const std::string& name, std::string_view bytes, mode_t mode);

} // namespace platform
