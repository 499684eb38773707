#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <sched.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A network namespace of its own (as root), should anything here reach for the network.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) != 0)
        std::perror("unshare");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
