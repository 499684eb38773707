// Lab suites start here: outside a lab's PC namespace they touch nothing and report "skipped".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("NK_LAB_PC_NS")) {
        std::puts("skipped: needs the network lab (scripts/lab.sh run -- this program)");
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
