#include "platform/core/trusted_path.h"

#include "platform/core/unique_fd.h"

#include <fcntl.h>
#include <sys/auxv.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

bool rootOnly(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<struct stat> WalkRootOnly(const std::string& absolutePath, PathKind kind)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return std::nullopt;
    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0 || !rootOnly(st))
        return std::nullopt;
    std::istringstream parts(absolutePath);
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
