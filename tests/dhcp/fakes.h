#pragma once
// Fakes of the process list and of the command runner: the clients' control is observed as the
// exact commands and signals it would send, and nothing runs.

#include "platform/dhcp/system_dhcp_config.h"
#include "platform/processes/process_runner.h"
#include "platform/processes/process_table.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct FakeProcessTable final : platform::ProcessTable {
    std::vector<platform::ProcessInfo> processes;
    std::vector<std::pair<int, int>> signals; // pid, signal
    int signalErrno = 0;

    void add(int pid, const std::string& comm, std::vector<std::string> argv,
             platform::ProcessTrust trust = platform::ProcessTrust::Verified)
    {
        processes.push_back({pid, comm, std::move(argv), trust});
    }
    void remove(int pid) { std::erase_if(processes, [&](const auto& p) { return p.pid == pid; }); }

    std::vector<platform::ProcessInfo> sameNetworkNamespace(const std::vector<std::string>&) override { return processes; }
    bool stillRunning(const platform::ProcessInfo& p) override
    {
        for (const auto& q : processes)
            if (q.pid == p.pid && q.argv == p.argv)
                return true;
        return false;
    }
    int sendSignal(int pid, int signal) override
    {
        signals.emplace_back(pid, signal);
        return signalErrno;
    }
    // A stopped process is gone at once.
    bool waitGone(int pid, int) override
    {
        remove(pid);
        return true;
    }
};

struct FakeProcessRunner final : platform::ProcessRunner {
    std::vector<std::vector<std::string>> commands;
    // The result of each command; success unless a test says otherwise.
    std::function<platform::CommandResult(const std::vector<std::string>&)> answer =
        [](const std::vector<std::string>&) { return Exited(0); };

    platform::CommandResult run(const std::vector<std::string>& argv, std::chrono::milliseconds, bool) override
    {
        commands.push_back(argv);
        return answer(argv);
    }

    static platform::CommandResult Exited(int code, std::string output = {})
    {
        platform::CommandResult r;
        r.started = true;
        r.exitCode = code;
        r.output = std::move(output);
        return r;
    }
    static platform::CommandResult TimedOut()
    {
        platform::CommandResult r;
        r.started = true;
        r.timedOut = true;
        return r;
    }
};

inline std::string FixturePath(const std::string& name)
{
    const char* source = std::getenv("NK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/dhcp/fixtures/" + name;
}

// System configuration folders that hold nothing, so a test sees only what it sets itself and
// never the machine's own.
inline platform::SystemConfigFolders NoSystemConfig()
{
    platform::SystemConfigFolders f;
    f.ifupdown = f.networkManager = f.dhcpcdConf = f.dhcpcdService = f.networkdService = FixturePath("none");
    f.networkd = {};
    return f;
}
