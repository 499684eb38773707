#pragma once
// What a lab test needs of the lab that scripts/lab.sh builds for it: the variables it gives its
// command, the check every lab test starts with, and `ip` commands in the PC namespace.

#include "platform/processes/process_runner.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace nk_test {

inline std::string LabVar(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The same, for the window's fields.
inline QString LabText(const char* name) { return QString::fromStdString(LabVar(name)); }

// Lab programs call this first: outside the lab they must not run at all.
inline bool InLab() { return !LabVar("NK_LAB_ID").empty() && !LabVar("NK_LAB_GATEWAY").empty(); }

// Runs `ip ARGS...` and returns its output; a failure fails the test.
inline std::string LabIp(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{platform::FindSystemProgram("ip")};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::CommandResult result = platform::ProcessRunner::real().run(argv, std::chrono::seconds(10), true);
    EXPECT_TRUE(result.succeeded()) << "ip command failed: " << result.output;
    return result.output;
}

} // namespace nk_test

// A lab test case starts with this: outside the lab it says why it cannot run.
#define NK_REQUIRE_LAB()                                                                               \
    do {                                                                                               \
        if (!nk_test::InLab())                                                                         \
            GTEST_SKIP() << "skipped: needs the network lab (scripts/lab.sh run)";                     \
    } while (0)
