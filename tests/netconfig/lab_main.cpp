// Lab suites start here: outside a lab's PC namespace they touch nothing and report "skipped".
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (!nk_test::InLab()) {
        std::puts("skipped: needs the network lab (scripts/lab.sh run -- this program)");
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
