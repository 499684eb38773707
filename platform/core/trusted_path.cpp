#include "platform/core/trusted_path.h"

#include <sys/auxv.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

bool rootOnly(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool RootControlledFile(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return false;
    std::string current = resolved.get();
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootOnly(st))
        return false;
    while (current != "/") {
        const auto slash = current.rfind('/');
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
        if (lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootOnly(st))
            return false;
    }
    return true;
}

bool StartedWithRaisedPrivileges() { return getauxval(AT_SECURE) != 0; }

} // namespace platform
