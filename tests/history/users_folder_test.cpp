// Root recording into a user's state folder, as `sudo -E netkestrel --check` does: a folder of
// `nobody` stands for the user's home.

#include "history_fixture.h"
#include "tests/support/users_home.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace history_test;
using nk_test::kNobody;
namespace fs = std::filesystem;

namespace {

class UsersStateFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members are built before SetUp, so users_ is constructed even without
        // root. Skipping here, or failing the assertion below, keeps the test body from running.
        if (::geteuid() != 0)
            GTEST_SKIP() << "skipped: only root can write for another user";
        ASSERT_TRUE(users_.made());
    }

    // Must stay declared ahead of home and path, which are initialised from it in declaration
    // order.
    nk_test::UsersHome users_;
    const std::string home = users_.home;
    const std::string path = home + "/state/netkestrel/history.sqlite";
};

// Runs `work` in a child that is nobody and nothing more; its exit code.
template <class Work>
int asNobody(Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups and gid go first: once setuid has given up root, the process may no longer change
        // them. Exit code 90 marks a failed switch, apart from the codes work returns.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal becomes 100 plus its number, so signal 11 gives 111 and never reads as
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

TEST_F(UsersStateFolder, RootRecordsAsTheUserAndTheUsersProgramGoesOn)
{
    ASSERT_EQ(OpenStore(path)->append(MakePass(history::NowMs() - 60'000)), history::StoreError{});
    // Walks what lies below home, not home itself; lstat checks a link's own owner rather than its
    // target's.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody) << entry.path() << " is not the user's";
    }
    // Exit code 1 means nobody could not open or append, 2 that the two passes did not read back.
    EXPECT_EQ(asNobody([&] {
                  auto opened = history::HistoryStore::Open(path);
                  if (!opened.ok() || !opened.value->append(MakePass(history::NowMs())).ok())
                      return 1;
                  const auto passes = opened.value->passes(0);
                  return passes.ok() && passes.value.size() == 2 ? 0 : 2;
              }),
              0)
        << "the user could not record after root";
}

TEST_F(UsersStateFolder, ALinkedStateFolderIsRefusedAndNothingIsMadeWhereItPoints)
{
    TempDir rootOnly;
    // The parent folder is the user's own, which leaves the link as the reason for refusal.
    ASSERT_EQ(::mkdir((home + "/state").c_str(), 0700), 0);
    ASSERT_EQ(::chown((home + "/state").c_str(), kNobody, kNobody), 0);
    fs::create_directory_symlink(rootOnly.path(), home + "/state/netkestrel");
    const auto opened = history::HistoryStore::Open(path);
    EXPECT_EQ(history::ErrorText(opened.error),
              "history: " + home + "/state/netkestrel is a link, and root follows no link into a user's folder");
    EXPECT_TRUE(fs::is_empty(rootOnly.path()));
}
