// The store on a read-only and on a full file system: it says why, once, and what was committed
// stays readable. Runs as root in a mount namespace of its own, where small tmpfs mounts are the
// disks; elsewhere it reports "skipped".

#include "history/history_store.h"
#include "history_fixture.h"
#include "tests/support/fill_up.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

using namespace history_test;

namespace {

// Provides disks that a test can fill or freeze, and checks what the store reports on them. main
// must first move the process into a mount namespace of its own; each test then mounts a tmpfs
// over a temporary folder. A failed mount leaves mounted() false, which the tests check before
// they use the folder. The destructor's body unmounts the disk before the folder member is
// destroyed.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& size)
    {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0)
            mounted_ = true;
    }
    ~Tmpfs()
    {
        if (mounted_)
            ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const TempDir& dir() const { return dir_; }
    bool makeReadOnly() const
    {
        // The kernel refuses this remount while a file on the disk is open for writing, so a store
        // there has to be closed first.
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

} // namespace

TEST(DiskTrouble, ReadOnlyFileSystemSaysWhyOnce)
{
    Tmpfs disk("1m");
    ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
    const std::string path = StorePath(disk.dir());
    ASSERT_EQ(OpenStore(path)->append(MakePass(history::NowMs())), history::StoreError{});
    ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);

    history::PassRecorder recorder(path);
    const auto said = recorder.record(MakePass(history::NowMs()));
    ASSERT_TRUE(said);
    EXPECT_NE(history::NoticeText(*said).find("Read-only file system"), std::string::npos) << history::NoticeText(*said);
    EXPECT_FALSE(recorder.record(MakePass(history::NowMs())));

    // This disk turns read-only before a store exists, so opening already fails at creating the
    // folder, a step earlier than above.
    Tmpfs empty("64k");
    ASSERT_TRUE(empty.mounted() && empty.makeReadOnly());
    const std::string error = history::ErrorText(history::HistoryStore::Open(StorePath(empty.dir())).error);
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

TEST(DiskTrouble, FullDiskFailsThePassKeepsTheRestAndRecovers)
{
    Tmpfs disk("512k");
    ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
    const std::string path = StorePath(disk.dir());
    auto store = OpenStore(path);
    const std::int64_t t = history::NowMs();
    ASSERT_EQ(store->append(MakePass(t, 1)), history::StoreError{});
    ASSERT_TRUE(nk_test::FillUp(disk.dir().file("filler")));

    history::StoreError error;
    // Starts at 1 for the pass already stored and also goes up after the failing append. If append
    // 1 succeeds and append 2 fails, the loop ends with 3, and 3 - 1 = 2 passes are committed. The
    // bound of 2000 ends the loop should no append fail.
    int written = 1;
    for (; written < 2000 && error.ok(); ++written)
        error = store->append(MakePass(t + written, written));
    ASSERT_FALSE(error.ok()) << "the full disk never refused a pass";
    EXPECT_EQ(error.code, history::StoreErrc::CannotWrite) << error;
    EXPECT_NE(history::ErrorText(error).find("full"), std::string::npos) << error;
    const int committed = written - 1; // the last append failed

    ::unlink(disk.dir().file("filler").c_str());
    // The loop's offsets stay below 2000, so 5000 makes this the latest pass and the one expected
    // at the back.
    EXPECT_EQ(store->append(MakePass(t + 5000, 5)), history::StoreError{}) << "the store did not recover once space was free";
    store.reset();
    const auto passes = OpenStore(path)->passes(INT64_MIN);
    ASSERT_TRUE(passes.ok()) << passes.error;
    ASSERT_EQ(passes.value.size(), std::size_t(committed + 1));
    EXPECT_EQ(passes.value.front(), MakePass(t, 1));
    EXPECT_EQ(passes.value.back(), MakePass(t + 5000, 5));
}

int main(int argc, char** argv)
{
    // Before gtest or anything else starts a thread: a new mount namespace needs a single thread.
    if (::geteuid() != 0) {
        // Status 77 goes with each "skipped" line and keeps a skip apart from the 0 of a passing
        // run.
        std::cout << "skipped: needs root for a mount namespace and tmpfs mounts\n";
        return 77;
    }
    // A new namespace starts with the parent's propagation settings. Making the whole tree private
    // stops the mounts made here from spreading back.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::cout << "skipped: no mount namespace: " << std::strerror(errno) << '\n';
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
