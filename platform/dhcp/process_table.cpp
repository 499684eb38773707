/*
 * Scans /proc for processes with given short names that share this process's network namespace,
 * and offers the means to recheck, signal and await them. The scan filters by the cheapest test
 * first: numeric directory name, then comm, then namespace, and only then the full command line.
 * The argv it records doubles as an identity, which stillRunning() compares later because a pid
 * alone can be reused. SplitCommandLine() serves both sides of that comparison, so they are cut
 * the same way.
 */
#include "platform/dhcp/process_table.h"

#include "platform/dhcp/text_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::string linkTarget(const std::string& path)
{
    char buffer[128];
    // readlink() adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

ino_t procNetInode(const std::string& procDir)
{
    struct stat st {};
    return ::stat((procDir + "/net/dev").c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether a process shares our network namespace. Another user's ns link is unreadable without
// ptrace rights, but its /proc/PID/net files are the namespace's own, so their inode tells.
struct OwnNamespace {
    std::string link = linkTarget("/proc/self/ns/net");
    ino_t netInode = procNetInode("/proc/self");

    bool holds(const std::string& procDir) const
    {
        // The links decide when both are readable; the inode comparison is only the fallback.
        const std::string other = linkTarget(procDir + "/ns/net");
        if (!other.empty() && !link.empty())
            return other == link;
        // Zero stands for a failed stat, so without this test two failures would count as the same
        // namespace.
        return netInode != 0 && procNetInode(procDir) == netInode;
    }
};

// One read of a small /proc file, without a stream's cost: a scan reads one per process.
std::string readSmall(const std::string& path)
{
    char buffer[64];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool isPid(const char* name)
{
    if (*name == '\0')
        return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

struct LinuxProcessTable final : ProcessTable {
    std::vector<ProcessInfo> sameNetworkNamespace(const std::vector<std::string>& names) override;
    // A pid taken over by a program with different arguments fails the comparison. The scan drops
    // entries with an empty argv, so an empty command line cannot match one of its results.
    bool stillRunning(const ProcessInfo& p) override
    {
        return p.pid > 0 &&
            SplitCommandLine(ReadTextFile("/proc/" + std::to_string(p.pid) + "/cmdline", 64u << 10)) == p.argv;
    }
    int sendSignal(int pid, int signal) override { return ::kill(pid, signal) == 0 ? 0 : errno; }
    bool waitGone(int pid, int boundMs) override;
};

std::vector<ProcessInfo> LinuxProcessTable::sameNetworkNamespace(const std::vector<std::string>& names)
{
    std::vector<ProcessInfo> out;
    const OwnNamespace own;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        return out;
    const int self = static_cast<int>(::getpid());
    while (const dirent* e = ::readdir(dir.get())) {
        if (!isPid(e->d_name))
            continue;
        const std::string procDir = std::string("/proc/") + e->d_name;
        std::string comm = readSmall(procDir + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        // The kernel cuts comm to 15 characters, so a longer name must be passed in its cut form,
        // such as "systemd-network" for systemd-networkd.
        if (std::find(names.begin(), names.end(), comm) == names.end())
            continue;
        const int pid = std::atoi(e->d_name);
        if (pid == self || !own.holds(procDir))
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.comm = std::move(comm);
        info.argv = SplitCommandLine(ReadTextFile(procDir + "/cmdline", 64u << 10));
        if (info.argv.empty())
            continue; // zombie
        out.push_back(std::move(info));
    }
    return out;
}

bool LinuxProcessTable::waitGone(int pid, int boundMs)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means the process has already gone, which is success here; with other errors the wait
    // cannot be made and the answer is false.
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, boundMs)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // A pidfd becomes readable when its process ends, so a positive count means gone, and zero
    // means the bound ran out first.
    return n > 0;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view bytes)
{
    std::vector<std::string> args;
    size_t start = 0;
    // Each null ends an argument, so "a\0\0b\0" gives "a", "" and "b": empty arguments are kept,
    // but the last null adds none. A final argument without its null, as in a truncated read, is
    // still taken.
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        args.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string ProgramName(const std::string& argument)
{
    const size_t slash = argument.rfind('/');
    return slash == std::string::npos ? argument : argument.substr(slash + 1);
}

ProcessTable& ProcessTable::real()
{
    static LinuxProcessTable table;
    return table;
}

} // namespace platform
