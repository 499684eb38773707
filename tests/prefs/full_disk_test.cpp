// The real program, ended by SIGTERM while its config folder sits on a full disk: it must end
// (the save's failure goes to standard error, no dialog waits) and leave the old hive byte for
// byte. Runs as root in a mount namespace of its own, where a small tmpfs is the full disk, and in
// an empty network namespace; the stored preferences neither populate nor test at start.

#include "tests/support/fill_up.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string configDir; // the full tmpfs

const std::string kOldHive = "REGEDIT4\n"
                             "\n[HKEY_CURRENT_USER\\Software]\n"
                             "\n[HKEY_CURRENT_USER\\Software\\netkestrel]\n"
                             "\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\n"
                             "\"FormVersion\"=\"0\"\n"
                             "\"chkPopulateAtStart_Checked\"=\"False\"\n"
                             "\"chkTimedTesting_Checked\"=\"False\"\n"
                             "\"spinTTL_Value\"=\"77\"\n";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the process has a handler of its own for SIGTERM (bit 15 of SigCgt).
bool catchesSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The reason the test cannot run here, or "" once its namespaces and tmpfs stand.
std::string prepare()
{
    if (::geteuid() != 0)
        return "needs root for a mount namespace and a tmpfs";
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    char dir[] = "/tmp/nk-full-disk-XXXXXX";
    if (!::mkdtemp(dir))
        return std::string("mkdtemp: ") + std::strerror(errno);
    if (::mount("tmpfs", dir, "tmpfs", 0, "size=64k,mode=0700") != 0) {
        ::rmdir(dir);
        return std::string("mounting a tmpfs: ") + std::strerror(errno);
    }
    configDir = dir;
    return {};
}

} // namespace

TEST(FullDisk, SigtermEndsTheProgramAndKeepsTheOldHive)
{
    const char* build = std::getenv("NK_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "NK_BUILD_DIR names the build folder";
    const std::string program = std::string(build) + "/netkestrel";
    const std::string hive = configDir + "/netkestrel-registry.reg";
    std::ofstream(hive, std::ios::binary) << kOldHive;
    ASSERT_EQ(readFile(hive), kOldHive);
    ASSERT_TRUE(nk_test::FillUp(configDir + "/filler")) << "the tmpfs did not fill up";

    char errors[] = "/tmp/nk-full-disk-stderr-XXXXXX";
    const int errFd = ::mkstemp(errors);
    ASSERT_GE(errFd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The test's environment (sanitizer options among it), with no display and the tmpfs as home.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + configDir, "HOME=" + configDir,
                                    "XDG_RUNTIME_DIR=" + configDir};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME" && name != "HOME" && name != "XDG_RUNTIME_DIR"
            && name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errFd);

    using Clock = std::chrono::steady_clock;
    auto waitFor = [](auto done, std::chrono::seconds bound) {
        const auto deadline = Clock::now() + bound;
        for (;;) {
            if (done())
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    int status = 0;
    auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    // Once it handles SIGTERM, the window is made and shown before the main loop reads the signal.
    const bool ready = waitFor([&] { return catchesSigterm(pid); }, std::chrono::seconds(30));
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    const bool endedInTime = waitFor(ended, std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (!endedInTime) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string stderrText = readFile(errors);
    ::unlink(errors);

    EXPECT_TRUE(ready) << "the program never installed its SIGTERM handler\n" << stderrText;
    ASSERT_TRUE(endedInTime) << "SIGTERM did not end the program within 10 s\n" << stderrText;
    std::printf("ended %.3f s after SIGTERM\n", seconds);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << stderrText;
    EXPECT_EQ(readFile(hive), kOldHive);
    EXPECT_NE(stderrText.find("preferences not saved"), std::string::npos)
        << "the failed save was not reported:\n" << stderrText;
    for (const auto& e : std::filesystem::directory_iterator(configDir))
        EXPECT_EQ(e.path().filename().string().find("netkestrel-registry.reg.tmp-"), std::string::npos)
            << "left behind: " << e.path();
}

int main(int argc, char** argv)
{
    const std::string reason = prepare();
    if (!reason.empty()) {
        std::printf("skipped: %s\n", reason.c_str());
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::umount(configDir.c_str());
    ::rmdir(configDir.c_str());
    return result;
}
