// Root writing under a user's folder, as sudo -E does: a folder of `nobody` stands for the
// user's home, a folder of root's beside it for what an attacker aims at with a link.

#include "platform/files/user_folder.h"
#include "tests/support/users_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

using namespace platform;
using nk_test::kNobody;
namespace fs = std::filesystem;

namespace {

// Names starting with a dot are included, so hidden leftovers show up too. The set makes
// comparisons independent of the order in which the folder is read.
std::set<std::string> listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Uses lstat, so a link is described itself and not what it points at; the check that a link
// became a regular file depends on this.
struct stat statOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// A user's home, and beside it a folder with mode 0700 that only root may enter. Setting up needs
// root; for another user GTEST_SKIP leaves SetUp and the test body does not run.
class NobodysHome : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "skipped: only root can act for another user";
        ASSERT_TRUE(users_.made());
        ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
    }

    // Declared first because the two paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    nk_test::UsersHome users_;
    const std::string home = users_.home;
    const std::string rootOnly = users_.beside("root-only");
};

} // namespace

TEST_F(NobodysHome, MissingFoldersAndFilesAreTheOwnersFromTheStart)
{
    // Called with size 0, getgroups only returns the count, which sizes the list for the second
    // call. The list is kept to show at the end that root got back exactly the groups it had.
    std::vector<gid_t> groups(std::size_t(::getgroups(0, nullptr)));
    ::getgroups(int(groups.size()), groups.data());
    {
        // The thread acts as the user while this object lives. The block ends that, and the checks
        // after it rely on being root again.
        const UserFolder folder(home + "/.local/state/netkestrel", UserFolder::Create);
        ASSERT_TRUE(folder.ok()) << folder.error();
        ASSERT_TRUE(folder.owner().has_value());
        EXPECT_EQ(folder.owner()->uid, kNobody);
        EXPECT_EQ(ReplaceFileAt(folder.fd(), "history.sqlite", "x", 0600), 0);
        EXPECT_EQ(::getgroups(0, nullptr), 0) << "root's groups while acting as the user";
        // Root's rights are gone meanwhile: a folder the user may not enter stays closed.
        const UniqueFd closed(::open(rootOnly.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_FALSE(closed.valid());
        EXPECT_EQ(errno, EACCES);
        // Only this thread: the others go on as root.
        std::thread([&] { WriteFileBytes(users_.beside("other thread"), ""); }).join();
    }
    EXPECT_EQ(statOf(users_.beside("other thread")).st_uid, 0u);
    // Every level that had to be made is checked, not just the last: a parent left to root would
    // shut the user out of their own folder.
    for (const char* made : {"/.local", "/.local/state", "/.local/state/netkestrel",
                             "/.local/state/netkestrel/history.sqlite"}) {
        const struct stat st = statOf(home + made);
        EXPECT_EQ(st.st_uid, kNobody) << made;
        EXPECT_EQ(st.st_gid, kNobody) << made;
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << made;
    }
    // The thread is root again: what it makes now is root's.
    WriteFileBytes(users_.beside("after"), "");
    EXPECT_EQ(statOf(users_.beside("after")).st_uid, 0u);
    std::vector<gid_t> after(std::size_t(::getgroups(0, nullptr)));
    ::getgroups(int(after.size()), after.data());
    EXPECT_EQ(after, groups);
}

TEST_F(NobodysHome, ALinkAnywhereOnTheWayIsRefusedAndNothingIsMadeWhereItPoints)
{
    struct Case {
        std::string link;   // planted, pointing at the root-only folder
        std::string folder; // what root is asked to open
    };
    // The link stands in turn at a folder in the middle of the path, at its last folder, at a
    // folder directly in the home, and beside the home rather than in it.
    const std::vector<Case> cases = {
        {home + "/.config", home + "/.config/autostart"},
        {home + "/.config/autostart", home + "/.config/autostart"},
        {home + "/state", home + "/state/netkestrel"},
        {users_.beside("home-link"), users_.beside("home-link/.config/autostart")},
    };
    for (const Case& c : cases) {
        // In the first case the link itself takes the name .config, so no folder may be there.
        // Otherwise a real one is made and given to nobody, as the user's own would be.
        if (c.link != home + "/.config") {
            fs::create_directory(home + "/.config");
            ::chown((home + "/.config").c_str(), kNobody, kNobody);
        }
        // The target exists and root may enter it, so a refusal can only be due to the link.
        fs::create_directory_symlink(rootOnly, c.link);
        // Opening without creating must refuse as well, since the caller would otherwise get a
        // folder outside the home to write into.
        for (const auto mode : {UserFolder::Create, UserFolder::OpenOnly}) {
            const UserFolder folder(c.folder, mode);
            EXPECT_FALSE(folder.ok()) << c.link;
            EXPECT_EQ(folder.errorNumber(), ELOOP) << c.link;
            EXPECT_EQ(folder.error(), c.link + " is a link, and root follows no link into a user's folder");
        }
        // The folder is shared by all the cases and has to be empty after each one.
        EXPECT_TRUE(listing(rootOnly).empty()) << "made through " << c.link;
        // Removes the link and not the folder it points at. The line below then clears a real
        // .config, and finds nothing to do in the first case.
        fs::remove(c.link);
        fs::remove_all(home + "/.config");
    }
}

TEST_F(NobodysHome, ReplacingAFileReplacesALinkAndLeavesWhatItPointsAtAlone)
{
    const std::string secret = rootOnly + "/secret";
    WriteFileBytes(secret, "root's own");
    // The link sits at the very name that is replaced below, so a write that followed it would
    // change root's file.
    fs::create_symlink(secret, home + "/netkestrel.desktop");
    {
        const UserFolder folder(home, UserFolder::OpenOnly);
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(ReplaceFileAt(folder.fd(), "netkestrel.desktop", "[Desktop Entry]\n", 0644), 0);
    }
    EXPECT_EQ(ReadFileBytes(secret), "root's own");
    EXPECT_EQ(statOf(secret).st_uid, 0u);
    // A regular file here, seen through lstat, shows that the link was replaced and not written
    // through.
    const struct stat entry = statOf(home + "/netkestrel.desktop");
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    EXPECT_EQ(entry.st_uid, kNobody);
    EXPECT_EQ(ReadFileBytes(home + "/netkestrel.desktop"), "[Desktop Entry]\n");
    EXPECT_EQ(listing(home), std::set<std::string>{"netkestrel.desktop"}) << "a temporary file was left";
}

TEST_F(NobodysHome, RootsOwnFoldersStayRoots)
{
    const UserFolder folder(rootOnly + "/a/b", UserFolder::Create);
    ASSERT_TRUE(folder.ok()) << folder.error();
    // No owner is given for a folder of root's, so nobody else's identity is taken on and both new
    // levels belong to root.
    EXPECT_FALSE(folder.owner().has_value());
    EXPECT_EQ(statOf(rootOnly + "/a/b").st_uid, 0u);
    const UserFolder missing(rootOnly + "/c", UserFolder::OpenOnly);
    // A folder that is not there is told apart by missing(), and OpenOnly leaves it unmade.
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(fs::exists(rootOnly + "/c"));
}
