// Which processes and files root may trust, on real processes and real files: the program the
// process runs, who runs it, and every folder above the program.

#include "platform/core/trusted_path.h"
#include "platform/core/unique_fd.h"
#include "platform/processes/process_runner.h"
#include "platform/processes/process_table.h"
#include "platform/processes/process_trust.h"
#include "tests/registry/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Starts real sleep processes as root or as uid 65534, from the system's program or from copies
// with chosen owners and modes, and compares how the platform code classes them. The fixture skips
// its tests unless they run as root; copyOfSleep then prepares a program and Sleeper runs it until
// its scope ends. A Sleeper's constructor returns once exec has happened or its wait of about five
// seconds runs out, so the table test checks comm() before it judges trust.
constexpr uid_t kNobody = 65534;

// A copy of sleep, started with the given real and effective uid; killed and reaped at the end.
class Sleeper {
public:
    Sleeper(const std::string& exe, uid_t real, uid_t effective)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            // The groups go first: clearing them needs root, which setresuid may give up. The
            // saved uid follows the effective one, so the child keeps no third identity. If a step
            // fails, _exit ends the child without running the test program's own cleanup.
            if (::setgroups(0, nullptr) == 0 && ::setresuid(real, effective, effective) == 0)
                ::execl(exe.c_str(), "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until exec has replaced the forked copy of this test.
        for (int i = 0; i < 250 && comm() != "sleep\n"; ++i)
            ::usleep(20000);
    }
    // Waiting after the kill reaps the child, so no zombie stays in /proc to be found by a later
    // test that lists processes.
    ~Sleeper()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // The kernel ends the name with a newline, hence the comparisons with "sleep\n". The buffer
    // starts zeroed and its last byte is never read into, so the text is terminated; a failed or
    // empty read gives "".
    std::string comm() const
    {
        char buffer[32] = {};
        const UniqueFd fd(::open(("/proc/" + std::to_string(pid_) + "/comm").c_str(), O_RDONLY));
        return fd.valid() && ::read(fd.get(), buffer, sizeof buffer - 1) > 0 ? buffer : "";
    }
    // The descriptor of the process's /proc folder stays open until TrustOfProcess has returned,
    // because proc is destroyed only at the end of the scope.
    ProcessTrust trust() const
    {
        const UniqueFd proc(::open(("/proc/" + std::to_string(pid_)).c_str(), O_RDONLY | O_DIRECTORY));
        return TrustOfProcess(proc.get());
    }

private:
    pid_t pid_ = -1;
};

// Looked up before main runs, so a failed lookup cannot be reported here; SetUp asserts that it is
// not empty.
const std::string kSleep = FindSystemProgram("sleep");

class Trust : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "skipped: the cases need root (other users' processes and files)";
        ASSERT_FALSE(kSleep.empty());
        ::chmod(base.path().c_str(), 0755);
    }
    // A copy of sleep in a fresh folder of base, with the folder's and the copy's owner and mode.
    std::string copyOfSleep(const std::string& name, uid_t folderOwner, mode_t folderMode, uid_t fileOwner,
                            mode_t fileMode)
    {
        // A name can be used once per test: copy_file throws when the target exists. The tests can
        // still share names such as "users-folder", since each has its own fixture and so its own
        // base.
        const std::string folder = base.file(name);
        fs::create_directory(folder);
        const std::string exe = folder + "/sleep";
        fs::copy_file(kSleep, exe);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
        // macros. The group gets the same number as the owner.
        EXPECT_EQ(::chown(exe.c_str(), fileOwner, fileOwner), 0);
        EXPECT_EQ(::chmod(exe.c_str(), fileMode), 0);
        EXPECT_EQ(::chown(folder.c_str(), folderOwner, folderOwner), 0);
        EXPECT_EQ(::chmod(folder.c_str(), folderMode), 0);
        return exe;
    }

    // A folder under /tmp would not do: the last test expects RootOnlyFolder to refuse /tmp
    // itself.
    TempDir base{"/run"}; // root's, in folders only root can write
};

} // namespace

TEST_F(Trust, ProcessesByWhoRunsWhatFromWhere)
{
    // The copies are all made while this table is built, before the first process starts. Each
    // Foreign row departs from a Verified one in a single respect; mode 0757 lets others write the
    // file, and 0775 lets the group write the folder, which is refused even though that group is
    // root's.
    const struct {
        const char* why;
        std::string exe;
        uid_t real, effective;
        ProcessTrust trust;
    } cases[] = {
        {"root runs the system's program", kSleep, 0, 0, ProcessTrust::Verified},
        {"root runs a root-only copy", copyOfSleep("root", 0, 0755, 0, 0755), 0, 0, ProcessTrust::Verified},
        {"a user runs the system's program", kSleep, kNobody, kNobody, ProcessTrust::Foreign},
        {"a user with root as effective uid only", kSleep, kNobody, 0, ProcessTrust::Foreign},
        {"root with a user's effective uid", kSleep, 0, kNobody, ProcessTrust::Foreign},
        {"root runs a user's copy", copyOfSleep("users-file", 0, 0755, kNobody, 0755), 0, 0, ProcessTrust::Foreign},
        {"root runs a copy others may write", copyOfSleep("open-file", 0, 0755, 0, 0757), 0, 0,
         ProcessTrust::Foreign},
        {"root runs a copy in a user's folder", copyOfSleep("users-folder", kNobody, 0755, 0, 0755), 0, 0,
         ProcessTrust::Foreign},
        {"root runs a copy in a group-writable folder", copyOfSleep("group-folder", 0, 0775, 0, 0755), 0, 0,
         ProcessTrust::Foreign},
    };
    for (const auto& c : cases) {
        Sleeper p(c.exe, c.real, c.effective);
        // A child that never reached exec would still carry this test's name, and its trust would
        // say nothing about the case.
        ASSERT_EQ(p.comm(), "sleep\n") << c.why;
        EXPECT_EQ(p.trust(), c.trust) << c.why;
    }
}

TEST_F(Trust, AProgramReplacedOrRemovedAfterItsStartIsForeign)
{
    const std::string removed = copyOfSleep("removed", 0, 0755, 0, 0755);
    Sleeper a(removed, 0, 0);
    ASSERT_EQ(a.trust(), ProcessTrust::Verified);
    // Unlinking leaves the running process its program, but no file at the old path vouches for it
    // any more.
    fs::remove(removed);
    EXPECT_EQ(a.trust(), ProcessTrust::Foreign);

    const std::string replaced = copyOfSleep("replaced", 0, 0755, 0, 0755);
    Sleeper b(replaced, 0, 0);
    // Linux refuses to write into a program that is running, so the new copy is made beside it and
    // renamed over it. It has the same bytes and is root's too: what makes b Foreign is that the
    // path now leads to another file.
    fs::copy_file(kSleep, replaced + ".new");
    fs::rename(replaced + ".new", replaced);
    EXPECT_EQ(b.trust(), ProcessTrust::Foreign);
}

// A user cannot look at the executable of root's processes: root's own uid is all it has.
TEST_F(Trust, AUserSeesRootsProcessesAsUnverified)
{
    Sleeper rootProcess(kSleep, 0, 0);
    // Giving up all three uids cannot be undone, so a child does it. It leaves through _exit,
    // which runs no destructors: its copy of rootProcess must not kill the sleeper.
    const pid_t viewer = ::fork();
    if (viewer == 0) {
        if (::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(100);
        // The answer travels back as the exit status, which carries only eight bits; 100 marks a
        // failed change of uid.
        const UniqueFd proc(::open(("/proc/" + std::to_string(rootProcess.pid())).c_str(), O_RDONLY | O_DIRECTORY));
        ::_exit(static_cast<int>(TrustOfProcess(proc.get())));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(viewer, &status, 0), viewer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ProcessTrust::RootUnverified));
}

TEST_F(Trust, TheProcessListHoldsOnlyRootsProcesses)
{
    Sleeper root(kSleep, 0, 0);
    Sleeper user(kSleep, kNobody, kNobody);
    Sleeper rootFromUsersFolder(copyOfSleep("users-folder", kNobody, 0755, 0, 0755), 0, 0);
    std::vector<int> seen;
    // Other sleep processes may be running on the machine, so the test looks for its own pids and
    // does not compare the whole list.
    for (const auto& p : ProcessTable::real().sameNetworkNamespace({"sleep"}))
        seen.push_back(p.pid);
    EXPECT_NE(std::find(seen.begin(), seen.end(), root.pid()), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), user.pid()), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), rootFromUsersFolder.pid()), seen.end());
}

TEST_F(Trust, FilesAndFoldersOnlyRootCanHavePlaced)
{
    const std::string users = copyOfSleep("users-folder", kNobody, 0755, 0, 0755);
    const std::string mine = copyOfSleep("root", 0, 0755, 0, 0755);
    // Both links lie in root's folder and belong to root, so only the place they lead to can make
    // the difference.
    fs::create_symlink(mine, base.file("link-to-root-only"));
    fs::create_symlink(users, base.file("link-to-users"));
    EXPECT_EQ(RootOnlyFile(mine), mine);
    EXPECT_EQ(RootOnlyFile(base.file("link-to-root-only")), mine); // root's own link, resolved
    EXPECT_EQ(RootOnlyFile(base.file("link-to-users")), std::nullopt);
    // The file itself is root's with mode 0755; the folder's owner alone could swap it, and that
    // is enough to refuse it.
    EXPECT_EQ(RootOnlyFile(users), std::nullopt);
    EXPECT_EQ(RootOnlyFile(base.file("missing")), std::nullopt);
    EXPECT_EQ(RootOnlyFile(base.path()), std::nullopt) << "a folder is no file";
    EXPECT_EQ(RootOnlyFile("/tmp"), std::nullopt);
    EXPECT_TRUE(RootOnlyFolder(base.path()));
    EXPECT_FALSE(RootOnlyFolder(base.file("users-folder")));
    EXPECT_FALSE(RootOnlyFolder("/tmp")) << "everyone may write there, sticky or not";
    // The system's programs are found only where root alone can have put them.
    EXPECT_EQ(FindSystemProgram(users), "");
    // A full path is accepted as well as a bare name, under the same rule about who can have put
    // the file there.
    EXPECT_EQ(FindSystemProgram(mine), mine);
}
