/*
 * Chooses the program's runtime folder, verifies that it is private to the effective user, and
 * supplies a tag that keeps the records of different network namespaces apart.
 */
#include "platform/files/runtime_folder.h"

#include "platform/core/unique_fd.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string RuntimeFolderPath(const std::string& configured)
{
    if (!configured.empty())
        return configured;
    if (::geteuid() == 0)
        return "/run/netkestrel";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/netkestrel";
}

std::string PrivateRuntimeFolder(const std::string& configured)
{
    const std::string folder = RuntimeFolderPath(configured);
    if (folder.empty())
        return {};
    ::mkdir(folder.c_str(), 0700);
    // mkdir's result is ignored because the folder may already exist; this check decides. It looks
    // at the opened folder itself, and a link, another owner or a mode such as 0750 gives an empty
    // string.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

std::string NetworkNamespaceTag()
{
    struct stat st {};
    return ::stat("/proc/self/ns/net", &st) == 0 ? "net" + std::to_string(st.st_ino) : "net";
}

} // namespace platform
