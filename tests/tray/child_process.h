#pragma once
// A helper program started by a test and stopped by its pid when the test is done.

#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] found on PATH, with its output thrown away. keepFd stays open in the child.
    bool start(const std::vector<std::string>& argv, int keepFd = -1);
    // Sends SIGTERM, waits for the end (SIGKILL after a bound) and reaps the child.
    void stop();
    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

// Runs a program to its end and returns what it wrote to standard output.
std::string runAndRead(const std::vector<std::string>& argv);

// Whether a program of that name is on PATH.
bool onPath(const std::string& name);
