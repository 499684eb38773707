#pragma once
// The processes of our network namespace as a test lists them, installed for the fake's lifetime:
// the signals sent are recorded and nothing is signalled.

#include "platform/core/service.h"
#include "platform/processes/process_table.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace nk_test {

struct FakeProcessTable final : platform::ProcessTable {
    std::vector<platform::ProcessInfo> processes;
    std::vector<std::pair<int, int>> sentSignals; // pid, signal
    int signalErrno = 0;
    int scans = 0;
    std::vector<int> stuck; // processes that outlive every signal

    void add(int pid, const std::string& comm, std::vector<std::string> argv,
             platform::ProcessTrust trust = platform::ProcessTrust::Verified)
    {
        processes.push_back({pid, comm, std::move(argv), trust});
    }
    void remove(int pid) { std::erase_if(processes, [&](const auto& p) { return p.pid == pid; }); }

    std::vector<platform::ProcessInfo> sameNetworkNamespace(const std::vector<std::string>&) override
    {
        ++scans;
        return processes;
    }
    bool stillRunning(const platform::ProcessInfo& p) override
    {
        for (const auto& q : processes)
            if (q.pid == p.pid && q.argv == p.argv)
                return true;
        return false;
    }
    int sendSignal(int pid, int signal) override
    {
        sentSignals.emplace_back(pid, signal);
        return signalErrno;
    }
    // A stopped process is gone at once, unless it is stuck.
    bool waitGone(int pid, int) override
    {
        if (std::find(stuck.begin(), stuck.end(), pid) != stuck.end())
            return false;
        remove(pid);
        return true;
    }

private:
    platform::ScopedService<platform::ProcessTable> use_{*this};
};

} // namespace nk_test
