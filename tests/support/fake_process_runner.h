#pragma once
// The command runner as a test answers it, installed for the fake's lifetime: every command is
// recorded and nothing runs.

#include "platform/core/service.h"
#include "platform/processes/process_runner.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nk_test {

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

private:
    platform::ScopedService<platform::ProcessRunner> use_{*this};
};

} // namespace nk_test
