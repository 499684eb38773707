#pragma once
// What the snapshot's lab tests need: the lab's variables and `ip` commands in the PC namespace.

#include "platform/dhcp/process_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace labtools {

inline std::string Var(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs `ip ARGS...` in the PC namespace and returns its output; a failure fails the test.
inline std::string Ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{platform::FindSystemProgram("ip")};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::CommandResult result = platform::ProcessRunner::real().run(argv, std::chrono::seconds(10), true);
    EXPECT_TRUE(result.succeeded()) << "ip command failed: " << result.output;
    return result.output;
}

} // namespace labtools
