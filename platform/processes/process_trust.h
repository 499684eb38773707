#pragma once
// What root may trust: processes that run as root from an executable that only root can have put
// in place or changed (platform/core/trusted_path.h). A process of anyone else, however it is
// named and whatever its command line says, is no DHCP client of ours.

namespace platform {

enum class ProcessTrust {
    Foreign,        // not root's (real or effective uid), or its executable is not root-only
    RootUnverified, // root's, but we may not look at its executable (we are not root)
    Verified,       // root's, from a root-only executable
};

// The trust of the process whose /proc folder is open. A caller that is not root cannot see the
// executable of root's processes: their uid is all it can go by.
ProcessTrust TrustOfProcess(int procFolderFd);

} // namespace platform
