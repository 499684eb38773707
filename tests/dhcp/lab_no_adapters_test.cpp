// A machine with only loopback: the snapshot read in a network namespace of the test's own, made
// on a thread of its own so the rest of the lab run stays in the PC namespace.

#include "netconfig/conIPConfig.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

TEST(LabNoAdapters, RefreshGivesAnEmptyListWithoutErrorAndDropsTheOldAdapters)
{
    NK_REQUIRE_LAB();
    TconIPConfig config;
    config.Refresh();
    ASSERT_GT(config.AdapterCount(), 0) << "the lab's PC has adapters to drop";

    std::string failure;
    std::thread loopbackOnly([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = "unshare failed";
            return;
        }
        for (int pass = 0; pass < 2; ++pass) { // twice: the second read starts from an empty list
            try {
                config.Refresh();
            } catch (const EconIPConfigError& e) {
                failure = e.message();
                return;
            }
            if (config.AdapterCount() != 0)
                failure = "adapters left: " + std::to_string(config.AdapterCount());
        }
    });
    loopbackOnly.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(config.AdapterCount(), 0);

    config.Refresh();
    EXPECT_GT(config.AdapterCount(), 0) << "back in the PC namespace, the adapters return";
}
