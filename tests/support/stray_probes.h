#pragma once
// Probe threads of a diagnosis may outlive the test that started them, and would then reach the
// real probes once the test's fake is gone: sockets and look-ups on this machine's network. For
// the whole program a fake that stays lies under every test's own, so they find it instead.

#include "platform/core/service.h"
#include "tests/support/fake_probes.h"

#include <gtest/gtest.h>

namespace nk_test {

class StrayProbesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Never taken down nor freed: a detached probe thread may still call it as the program ends.
        static FakeProbes* const stray = new FakeProbes;
        static platform::ScopedService<platform::NetworkProbes>* const below =
            new platform::ScopedService<platform::NetworkProbes>(*stray);
        (void)below;
    }
};

inline ::testing::Environment* const strayProbesEnvironment =
    ::testing::AddGlobalTestEnvironment(new StrayProbesEnvironment);

} // namespace nk_test
