#pragma once
// Runs a control command (a DHCP client's): fork/exec with an argument vector and a clean
// environment, never a shell, and a bounded wait. A service, so tests see the exact commands.

#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct CommandResult {
    bool started = false;   // false: the program could not be executed (startErrno says why)
    int startErrno = 0;
    bool timedOut = false;  // the bound passed; the command was stopped
    int exitCode = -1;      // when it exited normally
    int termSignal = 0;     // when a signal ended it
    std::string output;     // stdout and stderr together, when captured

    bool succeeded() const { return started && !timedOut && termSignal == 0 && exitCode == 0; }
};

struct ProcessRunner {
    virtual ~ProcessRunner() = default;
    // argv[0] is an absolute path or a program name looked up in the system's own directories
    // only, and runs only when FindSystemProgram accepts it. Output is captured when asked; a command that leaves a daemon behind must not capture,
    // since the daemon could keep the pipe open.
    virtual CommandResult run(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                              bool captureOutput) = 0;
    static ProcessRunner& real();
};

// The canonical path of a program in /usr/sbin, /usr/bin, /sbin or /bin, or of an absolute path,
// that only root can have put there (RootOnlyFile); empty otherwise. Root runs nothing else.
std::string FindSystemProgram(const std::string& name);

} // namespace platform
