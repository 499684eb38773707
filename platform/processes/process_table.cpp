#include "platform/processes/process_table.h"

#include "platform/core/unique_fd.h"
#include "platform/files/text_file.h"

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

std::string linkTarget(int folderFd, const char* name)
{
    char buffer[128];
    const ssize_t n = ::readlinkat(folderFd, name, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

ino_t procNetInode(int procFolderFd)
{
    struct stat st {};
    return ::fstatat(procFolderFd, "net/dev", &st, 0) == 0 ? st.st_ino : 0;
}

// Whether a process shares our network namespace. Another user's ns link is unreadable without
// ptrace rights, but its /proc/PID/net files are the namespace's own, so their inode tells.
struct OwnNamespace {
    UniqueFd self{::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::string link = linkTarget(self.get(), "ns/net");
    ino_t netInode = procNetInode(self.get());

    bool holds(int procFolderFd) const
    {
        const std::string other = linkTarget(procFolderFd, "ns/net");
        if (!other.empty() && !link.empty())
            return other == link;
        return netInode != 0 && procNetInode(procFolderFd) == netInode;
    }
};

// The kernel's short name, from a /proc/PID folder or (at AT_FDCWD) a whole path.
std::string commOf(int folderFd, const std::string& name)
{
    const auto file = ReadStateFileAt(folderFd, name, 64);
    std::string comm = file ? file->bytes : std::string();
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// A command line longer than the bound reads as none: a cut one could name other files.
std::vector<std::string> argvOf(int procFolderFd)
{
    const auto file = ReadStateFileAt(procFolderFd, "cmdline", 64u << 10);
    return file ? SplitCommandLine(file->bytes) : std::vector<std::string>{};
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

// Every read of one process goes through its open /proc folder: should it end and its pid be
// taken by another process meanwhile, the reads fail instead of mixing the two.
UniqueFd openProcess(const std::string& pid)
{
    return UniqueFd(::open(("/proc/" + pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

struct LinuxProcessTable final : ProcessTable {
    std::vector<ProcessInfo> sameNetworkNamespace(const std::vector<std::string>& names) override;
    bool stillRunning(const ProcessInfo& p) override
    {
        if (p.pid <= 0)
            return false;
        const UniqueFd proc = openProcess(std::to_string(p.pid));
        return proc.valid() && argvOf(proc.get()) == p.argv && TrustOfProcess(proc.get()) == p.trust;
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
        if (!isPid(e->d_name) || std::atoi(e->d_name) == self)
            continue;
        // The name by path first, which is cheap; the few candidates are then read through their
        // folder, the name again included, so every read is of the same process.
        std::string comm = commOf(AT_FDCWD, std::string("/proc/") + e->d_name + "/comm");
        if (std::find(names.begin(), names.end(), comm) == names.end())
            continue;
        const UniqueFd proc = openProcess(e->d_name);
        if (!proc.valid() || commOf(proc.get(), "comm") != comm || !own.holds(proc.get()))
            continue;
        const ProcessTrust trust = TrustOfProcess(proc.get());
        if (trust == ProcessTrust::Foreign)
            continue;
        ProcessInfo info{std::atoi(e->d_name), std::move(comm), argvOf(proc.get()), trust};
        if (info.argv.empty())
            continue; // zombie
        out.push_back(std::move(info));
    }
    return out;
}

bool LinuxProcessTable::waitGone(int pid, int boundMs)
{
    const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd.valid())
        return errno == ESRCH;
    pollfd p{fd.get(), POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, boundMs)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view bytes)
{
    std::vector<std::string> args;
    size_t start = 0;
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
