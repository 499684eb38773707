#include "platform/core/raw_capability.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace platform;

namespace {

// One set as the kernel reports it in text ("CapEff", "CapPrm"), a source independent of capget.
unsigned long long setFromStatus(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " line";
    return 0;
}

} // namespace

// Every capability of both 32-bit words, held or not, in each set, as /proc/self/status says.
TEST(Capability, EachSetMatchesTheKernelsReport)
{
    const struct {
        const char* field;
        bool (*holds)(unsigned);
    } sets[] = {{"CapEff", HasEffectiveCapability}, {"CapPrm", HasPermittedCapability}};
    for (const auto& s : sets) {
        const unsigned long long held = setFromStatus(s.field);
        for (unsigned cap = 0; cap < 64; ++cap)
            EXPECT_EQ(s.holds(cap), bool(held >> cap & 1)) << s.field << " capability " << cap;
        EXPECT_FALSE(s.holds(64)) << s.field;
        EXPECT_FALSE(s.holds(~0u)) << s.field;
    }
}
