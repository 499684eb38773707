/*
 * Runs real commands through ProcessRunner and looks up a real process through ProcessTable, so it
 * needs /proc and the usual small programs such as sh, env and sleep. The runner tests judge a
 * command by the result it returns: whether it started, its exit code, its output and whether the
 * bound stopped it. The table test forks its own child, finds it, signals it and reaps it last.
 */
#include "platform/processes/process_runner.h"
#include "platform/processes/process_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

TEST(ProcessRunner, ExitCodesOutputAndCleanEnvironment)
{
    ::setenv("NK_SECRET_OF_THE_CALLER", "x", 1);
    auto& runner = ProcessRunner::real();
    EXPECT_TRUE(runner.run({"true"}, 5s, false).succeeded());
    const auto failed = runner.run({"sh", "-c", "exit 3"}, 5s, false);
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3);
    // The whole output is compared, so a variable inherited from this process, such as the one set
    // above, fails the test, and so does another order.
    const auto env = runner.run({"env"}, 5s, true);
    EXPECT_EQ(env.output, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLANG=C\nLC_ALL=C\n");
    const auto both = runner.run({"sh", "-c", "echo out; echo err >&2"}, 5s, true);
    EXPECT_EQ(both.output, "out\nerr\n");
    ::unsetenv("NK_SECRET_OF_THE_CALLER");
}

TEST(ProcessRunner, BoundedWaitStopsTheCommand)
{
    const auto r = ProcessRunner::real().run({"sleep", "30"}, 200ms, false);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
}

// Whether a process is gone, or dead and waiting for its reaper, within two seconds.
bool EndsSoon(const std::string& pid)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return true;
        // The command name stands in parentheses and may itself hold a ')', so the state is
        // counted from the last one: in "12 (sh) Z 1" it is two characters further on.
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ProcessRunner, StopAtTheBoundEndsWhatTheCommandStarted)
{
    // The shell prints the pid of its background sleep and then waits, so the bound strikes while
    // both run and the output already names the grandchild.
    const auto r = ProcessRunner::real().run({"sh", "-c", "sleep 60 & echo $!; wait"}, 300ms, true);
    ASSERT_TRUE(r.timedOut);
    const std::string child = r.output.substr(0, r.output.find('\n'));
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(EndsSoon(child)) << "the command's own child " << child << " outlived it";
}

TEST(ProcessRunner, OnlySystemProgramsAndNoShellLookup)
{
    for (const char* name : {"no-such-program-nk", "./true", "../bin/true", ""}) {
        const auto r = ProcessRunner::real().run({name}, 1s, false);
        EXPECT_FALSE(r.started) << name;
        EXPECT_EQ(r.startErrno, ENOENT) << name;
    }
    // An argument is passed as it is, never read by a shell.
    const auto r = ProcessRunner::real().run({"echo", "$(id);x"}, 5s, true);
    EXPECT_EQ(r.output, "$(id);x\n");
}

TEST(ProcessTable, SeesItsOwnChildInTheSameNamespace)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto& table = ProcessTable::real();
    std::optional<ProcessInfo> found;
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
        // Until exec the child still carries this test's own arguments, so the pid alone is not
        // enough to match.
        for (const auto& p : table.sameNetworkNamespace({"sleep"}))
            if (p.pid == child && p.argv == std::vector<std::string>{"sleep", "5"})
                found = p;
        if (!found)
            ::usleep(20000); // until exec has replaced the forked copy
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->comm, "sleep");
    EXPECT_TRUE(table.stillRunning(*found));
    EXPECT_EQ(table.sendSignal(child, SIGTERM), 0);
    // The child is reaped only on the next line, so waitGone has to count a zombie as gone.
    EXPECT_TRUE(table.waitGone(child, 5000));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(table.stillRunning(*found));
}
