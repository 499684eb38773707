#include "platform/core/raw_capability.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace platform;

namespace {

// The effective set as the kernel reports it in text, a source independent of capget.
unsigned long long effectiveFromStatus()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    ADD_FAILURE() << "no CapEff line";
    return 0;
}

} // namespace

// Every capability of both 32-bit words, held or not, as /proc/self/status says.
TEST(EffectiveCapability, MatchesTheKernelsReport)
{
    const unsigned long long effective = effectiveFromStatus();
    for (unsigned cap = 0; cap < 64; ++cap)
        EXPECT_EQ(HasEffectiveCapability(cap), bool(effective >> cap & 1)) << "capability " << cap;
    EXPECT_FALSE(HasEffectiveCapability(64));
    EXPECT_FALSE(HasEffectiveCapability(~0u));
}
