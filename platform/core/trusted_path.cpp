/*
 * Decides whether a path is under root's control alone. The path is first made canonical, then
 * walked from / one part at a time, each opened relative to the folder already checked, and the
 * walk stops at the first part with another owner or a wider mode. The walk follows no link, so a
 * part replaced by a link after the first step is refused.
 */
#include "platform/core/trusted_path.h"

#include <fcntl.h>
#include <sys/auxv.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

// Mode 0755 passes; 0775 and the sticky 1777 do not.
bool rootOnly(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<std::vector<std::string>> PathParts(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::istringstream in(absolutePath);
    for (std::string part; std::getline(in, part, '/');) {
        if (part == "." || part == "..")
            return std::nullopt;
        // Doubled and trailing slashes give empty parts: "/usr//bin/" yields usr and bin, and "/"
        // yields none.
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

UniqueFd OpenPartNoFollow(int at, const std::string& name, struct stat& st)
{
    UniqueFd part(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (part.valid() && ::fstat(part.get(), &st) != 0)
        part.reset();
    return part;
}

std::optional<struct stat> WalkRootOnly(const std::string& absolutePath, PathKind kind)
{
    const auto parts = PathParts(absolutePath);
    if (!parts)
        return std::nullopt;
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0 || !rootOnly(st))
        return std::nullopt;
    for (const std::string& part : *parts) {
        // st still describes the previous part here; the next open overwrites it, so after the
        // loop it describes the last.
        if (!S_ISDIR(st.st_mode))
            return std::nullopt;
        UniqueFd next = OpenPartNoFollow(at.get(), part, st);
        if (!next.valid() || !rootOnly(st))
            return std::nullopt;
        at = std::move(next);
    }
    if (kind == PathKind::Folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

std::optional<std::string> RootOnlyFile(const std::string& path)
{
    char canonical[PATH_MAX];
    if (!::realpath(path.c_str(), canonical) || !WalkRootOnly(canonical, PathKind::File))
        return std::nullopt;
    return std::string(canonical);
}

bool RootOnlyFolder(const std::string& path)
{
    char canonical[PATH_MAX];
    return ::realpath(path.c_str(), canonical) && WalkRootOnly(canonical, PathKind::Folder);
}

bool StartedWithRaisedPrivileges() { return getauxval(AT_SECURE) != 0; }

} // namespace platform
