/*
 * Runs a system program with a fixed environment under a time limit and reports its exit code,
 * signal, time-out or failure to start. The runner resolves the program, forks, and learns through
 * a close-on-exec pipe whether exec worked. It then polls a pidfd and the output pipe together
 * until the exit or the deadline, and an overrunning child has its process group stopped. Once
 * started, a child is reaped only after any such signals, because its pid doubles as the group's
 * id.
 */
#include "platform/processes/process_runner.h"

#include "platform/core/service.h"
#include "platform/core/trusted_path.h"
#include "platform/core/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The environment of every command: nothing of ours leaks into a root daemon's start.
constexpr const char* kCleanEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                             "LC_ALL=C", nullptr};

// Runs between fork and exec, so it keeps to plain system calls and allocates nothing; the caller
// prepares path and argv beforehand. With errWrite 7, descriptors 3 to 6 and those from 8 up are
// closed.
[[noreturn]] void execChild(const char* path, char* const* argv, int out, int devNull, int errWrite)
{
    ::setpgid(0, 0); // its own group, so a stop reaches whatever it starts
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // Keep the error pipe (close-on-exec) so a failed exec can be reported; close the rest.
    if (errWrite > 3)
        ::close_range(3, static_cast<unsigned>(errWrite - 1), 0);
    ::close_range(static_cast<unsigned>(errWrite + 1), ~0U, 0);
    ::execve(path, argv, const_cast<char* const*>(kCleanEnvironment));
    // Saved first, since write may change errno. The parent reads this value and does not look at
    // the exit code 127.
    const int e = errno;
    [[maybe_unused]] auto n = ::write(errWrite, &e, sizeof e);
    ::_exit(127);
}

int millisecondsUntil(Clock::time_point deadline)
{
    // Rounded down, so with less than a millisecond left poll checks once without waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void readSome(int fd, std::string& into)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The limit is tested before appending, so 1048575 bytes can still grow by a full 4096. Past
    // it, data is read and dropped, which keeps the child from blocking on a full pipe.
    if (n > 0 && into.size() < (1u << 20))
        into.append(buffer, static_cast<size_t>(n));
}

void recordExit(int status, CommandResult& r)
{
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.termSignal = WTERMSIG(status);
}

// Waits for the child until the deadline, collecting output; true when it exited.
bool waitForChild(int pidfd, int outRead, Clock::time_point deadline, std::string& output)
{
    for (;;) {
        // Without an output pipe only the first entry is polled, and the second keeps its initial
        // revents of 0.
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {outRead, POLLIN, 0}};
        const int n = ::poll(fds, outRead >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Data goes before hang-up, so what is left in the pipe is read first. After the hang-up
        // the pipe is no longer polled, as it would wake poll at once every time.
        if (fds[1].revents & POLLIN)
            readSome(outRead, output);
        else if (fds[1].revents & (POLLHUP | POLLERR))
            outRead = -1;
        if (fds[0].revents & POLLIN)
            return true;
    }
}

// Ends the child's whole group: what it started dies with it. The child is not reaped yet, so
// its pid, the group's id, cannot have been taken by another process.
void stopChild(pid_t pid, int pidfd)
{
    ::kill(-pid, SIGTERM);
    // Up to two seconds to end on SIGTERM, cut short when the child exits. SIGKILL follows in
    // either case, for group members that outlive it, so a run can last that much beyond its
    // bound.
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, 2000);
    ::kill(-pid, SIGKILL);
}

struct LinuxProcessRunner final : ProcessRunner {
    CommandResult run(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                      bool captureOutput) override;
};

CommandResult LinuxProcessRunner::run(const std::vector<std::string>& args,
                                      std::chrono::milliseconds bound, bool captureOutput)
{
    CommandResult r;
    // Only the path to execute comes from the search; the child still sees argv[0] as the caller
    // wrote it.
    const std::string path = args.empty() ? std::string() : FindSystemProgram(args[0]);
    // ENOENT covers both an empty argument list and a program that was not found.
    if (path.empty()) {
        r.startErrno = ENOENT;
        return r;
    }
    std::vector<char*> argv;
    // These pointers borrow the caller's strings, which stay alive through the fork; execve's
    // signature wants them non-const.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.valid() || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        r.startErrno = errno;
        return r;
    }
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        r.startErrno = errno;
        return r;
    }
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

    const pid_t pid = ::fork();
    if (pid < 0) {
        r.startErrno = errno;
        return r;
    }
    if (pid == 0)
        execChild(path.c_str(), argv.data(), captureOutput ? outWrite.get() : devNull.get(),
                  devNull.get(), errWrite.get());
    ::setpgid(pid, pid); // also here, so the group exists before any stop

    // The parent must drop its write ends: with errWrite still open here, the read below would
    // never see the pipe's end after a successful exec.
    outWrite.reset();
    errWrite.reset();
    int childErrno = 0;
    // A whole int means exec failed and gives its errno. A successful exec closes the pipe, and
    // read returns 0.
    if (::read(errRead.get(), &childErrno, sizeof childErrno) == sizeof childErrno) {
        ::waitpid(pid, nullptr, 0);
        r.startErrno = childErrno;
        return r;
    }
    r.started = true;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    const bool exited = pidfd.valid() &&
        waitForChild(pidfd.get(), captureOutput ? outRead.get() : -1, Clock::now() + bound, r.output);
    if (!exited) {
        r.timedOut = true;
        if (pidfd.valid())
            stopChild(pid, pidfd.get());
        else
            ::kill(-pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a time-out the status would only show the effect of our own signals, so it is not
    // recorded.
    if (!r.timedOut)
        recordExit(status, r);
    // Picks up output written after the last poll. The pipe was made non-blocking, so a descendant
    // that still holds it open cannot stall this read.
    if (captureOutput)
        readSome(outRead.get(), r.output);
    return r;
}

} // namespace

std::string FindSystemProgram(const std::string& name)
{
    if (name.empty())
        return {};
    const auto usable = [](const std::string& path) {
        const auto file = RootOnlyFile(path);
        return file && ::access(file->c_str(), X_OK) == 0 ? *file : std::string();
    };
    if (name.front() == '/')
        return usable(name);
    // A name such as "bin/tool" would depend on the working directory, so only absolute paths and
    // bare names are accepted.
    if (name.find('/') != std::string::npos)
        return {};
    // The order decides: a program in both /usr/sbin and /usr/bin is taken from /usr/sbin.
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (std::string found = usable(dir + name); !found.empty())
            return found;
    return {};
}

ProcessRunner& ProcessRunner::real()
{
    static LinuxProcessRunner runner;
    return runner;
}

} // namespace platform
