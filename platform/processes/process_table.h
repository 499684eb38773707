#pragma once
// The processes that share the program's network namespace, as DHCP client detection needs them:
// a client in another namespace manages another machine's interfaces, never ours. Only root's
// processes are listed: any user can name a program dhclient.

#include "platform/processes/process_trust.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcessInfo {
    int pid = 0;
    std::string comm;              // the kernel's short name (/proc/PID/comm)
    std::vector<std::string> argv; // the command line; a process may have rewritten it
    // RootUnverified is enough to read the lease it names; commands that repeat its options or
    // signal it need Verified.
    ProcessTrust trust = ProcessTrust::RootUnverified;
};

struct ProcessTable {
    virtual ~ProcessTable() = default;
    // Living processes of root in the caller's network namespace whose kernel short name is one of
    // `names` (zombies, kernel threads and every process that TrustOfProcess calls foreign left
    // out). Reading the short name first keeps a scan cheap: the rest is read for the few
    // candidates only.
    virtual std::vector<ProcessInfo> sameNetworkNamespace(const std::vector<std::string>& names) = 0;
    // Whether the process still runs as seen: same pid, same command line, still root's (pids are
    // reused).
    virtual bool stillRunning(const ProcessInfo& process) = 0;
    // Sends a signal; 0 on success, otherwise the errno.
    virtual int sendSignal(int pid, int signal) = 0;
    // Waits until the process is gone, at most the bound; true when it is.
    virtual bool waitGone(int pid, int boundMs) = 0;
    static ProcessTable& real();
};

// The NUL-separated bytes of /proc/PID/cmdline as arguments. A trailing NUL ends the last one;
// a title rewritten into one blank-separated string stays one argument.
std::vector<std::string> SplitCommandLine(std::string_view bytes);

// The program name of an argument: what follows the last '/'.
std::string ProgramName(const std::string& argument);

} // namespace platform
