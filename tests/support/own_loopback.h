#pragma once
// For a suite that sends on loopback or asks the system resolver: as root, the whole program
// moves to a network namespace of its own where only loopback is up, so nothing it sends or asks
// reaches this machine's own network; without root it stays where it is. Include from exactly one
// source per program, before anything that starts a thread.

#include "tests/support/link_state.h"

#include <gtest/gtest.h>

namespace nk_test {

class OwnLoopbackEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(LoopbackUpInOwnNamespace()) << "no network namespace of the suite's own with loopback up";
    }
};

inline ::testing::Environment* const ownLoopbackEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnLoopbackEnvironment);

} // namespace nk_test
