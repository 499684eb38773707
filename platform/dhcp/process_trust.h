#pragma once
// What root may trust: files and folders that only root can have put in place or changed, and
// processes that run as root from such an executable. A process of anyone else, however it is
// named and whatever its command line says, is no DHCP client of ours.

#include <optional>
#include <string>

namespace platform {

// The canonical path of a regular file owned by root and writable by no one else, in folders up
// to / that are root's and writable by no one else; nothing otherwise, also for a missing file.
std::optional<std::string> RootOnlyFile(const std::string& path);
// Whether a folder and every folder above it are root's and writable by no one else.
bool RootOnlyFolder(const std::string& path);

enum class ProcessTrust {
    Foreign,        // not root's (real or effective uid), or its executable is not root-only
    RootUnverified, // root's, but we may not look at its executable (we are not root)
    Verified,       // root's, from a root-only executable
};

// The trust of the process whose /proc folder is open. A caller that is not root cannot see the
// executable of root's processes: their uid is all it can go by.
ProcessTrust TrustOfProcess(int procFolderFd);

} // namespace platform
