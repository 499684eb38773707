#include "platform/registry/hive_file.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"

#include "tests/registry/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <random>
#include <vector>

using namespace platform;

namespace {

std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(e.path().string());
    }
    return found;
}

DWORD setText(const HiveFile& file, const std::string& key, const std::string& name, const std::string& text)
{
    return file.update([&](Hive& h) {
        SetRegValue(h.createKey(key).values, name, RegValue::text(text));
        return NO_ERROR;
    });
}

std::string textAt(const Hive& h, const std::string& key, const std::string& name)
{
    const HiveKey* k = h.findKey(key);
    const RegValue* v = k ? FindRegValue(k->values, name) : nullptr;
    return v ? v->data : "<missing>";
}

// Runs body in a child process and waits for it; true when it exited with 0.
template <class F>
bool inChildProcess(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(HiveFile, AbsentFileIsAnEmptyHive)
{
    TempDir dir;
    const HiveRead r = HiveFile(dir.file("hive.reg")).read();
    EXPECT_EQ(r.code, NO_ERROR);
    EXPECT_TRUE(r.hive.keys().empty());
}

TEST(HiveFile, NewHiveIsPrivateAndASavedOneKeepsItsMode)
{
    TempDir dir;
    const HiveFile file(dir.file("sub/hive.reg"));
    const mode_t oldMask = ::umask(0);
    ASSERT_EQ(setText(file, "Software\\a", "v", "1"), NO_ERROR);
    struct stat st{};
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new hive";
    ASSERT_EQ(::stat(dir.file("sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder made for the hive";
    ::chmod(file.path().c_str(), 0640);
    ASSERT_EQ(setText(file, "Software\\a", "v", "2"), NO_ERROR);
    ::umask(oldMask);
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the user's own choice of mode";
    EXPECT_EQ(textAt(file.read().hive, "Software\\a", "v"), "2");
}

TEST(HiveFile, UnparsableHiveIsKeptAsideNeverOverwritten)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    const std::string first = "not a hive\n";
    const std::string second = "REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"x\"=\"broken\n";
    WriteFileBytes(file.path(), first);
    EXPECT_TRUE(file.read().hive.keys().empty());
    WriteFileBytes(file.path(), second);
    ASSERT_EQ(setText(file, "Software\\a", "v", "fresh"), NO_ERROR);

    // Both broken files survive byte for byte under their own names, even within one second.
    std::vector<std::string> kept = filesIn(dir.path(), "hive.reg.corrupt-");
    ASSERT_EQ(kept.size(), 2u);
    std::vector<std::string> contents{ReadFileBytes(kept[0]), ReadFileBytes(kept[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{second, first}));
    EXPECT_EQ(textAt(file.read().hive, "Software\\a", "v"), "fresh");
}

TEST(HiveFile, KeyWrittenByAnotherProcessMeanwhileSurvives)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    ASSERT_EQ(setText(file, "Software\\ours", "v", "old"), NO_ERROR);
    const Hive readEarlier = file.read().hive;
    ASSERT_TRUE(inChildProcess([&] { return setText(file, "Software\\theirs", "v", "x") == NO_ERROR; }));
    ASSERT_EQ(setText(file, "Software\\ours", "v", textAt(readEarlier, "Software\\ours", "v") + "+new"), NO_ERROR);

    const Hive now = file.read().hive;
    EXPECT_EQ(textAt(now, "Software\\theirs", "v"), "x");
    EXPECT_EQ(textAt(now, "Software\\ours", "v"), "old+new");
}

TEST(HiveFile, ConcurrentWritersLoseNoKey)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    constexpr int kWriters = 4;
    constexpr int kRounds = 25;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = true;
            for (int r = 0; r < kRounds; ++r)
                ok = ok && setText(file, "Software\\w" + std::to_string(w), "round", std::to_string(r)) == NO_ERROR;
            ::_exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Hive h = file.read().hive;
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(textAt(h, "Software\\w" + std::to_string(w), "round"), std::to_string(kRounds - 1)) << w;
}

TEST(HiveFile, SaveKilledHalfWayLeavesOldOrNewHive)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    const std::string a(300000, 'a');
    const std::string b(300000, 'b');
    ASSERT_EQ(setText(file, "Software\\k", "v", a), NO_ERROR);
    std::mt19937 random(12345);
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i)
                setText(file, "Software\\k", "v", i % 2 ? a : b);
        }
        ::usleep(1000 + random() % 20000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const HiveParse p = ParseHiveText(ReadFileBytes(file.path()));
        ASSERT_TRUE(p.ok) << "round " << round << ": " << p.error;
        const std::string v = textAt(p.hive, "Software\\k", "v");
        EXPECT_TRUE(v == a || v == b) << "round " << round << ": " << v.size() << " bytes";
    }
    // A later save sweeps what killed writers left behind.
    ASSERT_EQ(setText(file, "Software\\k", "v", "done"), NO_ERROR);
    EXPECT_TRUE(filesIn(dir.path(), "hive.reg.tmp-").empty());
}

TEST(CurrentUserRegistry, LivesInTheXdgConfigDirectory)
{
    TempDir dir;
    ScopedConfigHome home(dir.path() + "/config");
    EXPECT_EQ(CurrentUserHivePath(), dir.path() + "/config/netkestrel-registry.reg");
    Registry& reg = Registry::real();
    EXPECT_FALSE(reg.readKey("Software\\netkestrel\\TfrmMain").has_value());

    const RegValues values{{"FormVersion", RegValue::text("0")}, {"Flags", RegValue::text("0")}};
    const RegWriteResult w = reg.writeValues("Software\\netkestrel\\TfrmMain", values);
    EXPECT_EQ(w.code, NO_ERROR);
    EXPECT_EQ(w.stored, 2u);
    EXPECT_EQ(reg.readKey("software\\NETKESTREL\\tfrmmain"), values);
    EXPECT_TRUE(ReadFileBytes(CurrentUserHivePath()).starts_with("REGEDIT4\n"));
}

TEST(CurrentUserRegistry, RelativeXdgConfigHomeIsIgnored)
{
    ScopedConfigHome home("relative/dir");
    const std::string path = CurrentUserHivePath();
    EXPECT_TRUE(path.ends_with("/.config/netkestrel-registry.reg")) << path;
    EXPECT_EQ(path.front(), '/');
}

TEST(CurrentUserRegistry, ValuesBeforeAnUnusableNameAreStored)
{
    TempDir dir;
    ScopedConfigHome home(dir.path());
    const RegValues values{{"a", RegValue::text("1")}, {"bad\nname", RegValue::text("2")}, {"c", RegValue::text("3")}};
    const RegWriteResult w = Registry::real().writeValues("Software\\x", values);
    EXPECT_EQ(w.code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(w.stored, 1u);
    EXPECT_EQ(Registry::real().readKey("Software\\x"), (RegValues{{"a", RegValue::text("1")}}));
}

namespace {

std::string deepPath(std::size_t depth, std::size_t nameChars)
{
    const std::string name(nameChars, 'k');
    std::string path = name;
    for (std::size_t i = 1; i < depth; ++i)
        path += "\\" + name;
    return path;
}

struct stat statOf(const std::string& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st;
}

constexpr uid_t kNobody = 65534;

} // namespace

// What cannot be read as a hive, whatever the reason, is set aside as it stands and the next save
// starts afresh beside it; a link is moved, never what it points to.
TEST(HiveFile, WhatIsNoHiveIsKeptAside)
{
    const struct {
        const char* why;
        std::function<void(const std::string& hive, const std::string& victim)> make;
    } cases[] = {
        {"a key name of 256 characters",
         [](const std::string& h, const std::string&) { WriteFileBytes(h, "REGEDIT4\n[HKEY_CURRENT_USER\\" + deepPath(1, 256) + "]\n"); }},
        {"a key 513 levels deep",
         [](const std::string& h, const std::string&) { WriteFileBytes(h, "REGEDIT4\n[HKEY_CURRENT_USER\\" + deepPath(513, 1) + "]\n"); }},
        {"a key 513 levels of 255 characters deep",
         [](const std::string& h, const std::string&) { WriteFileBytes(h, "REGEDIT4\n[HKEY_CURRENT_USER\\" + deepPath(513, 255) + "]\n"); }},
        {"a file larger than a hive may be",
         [](const std::string& h, const std::string&) {
             std::string text = "REGEDIT4\n;";
             text.resize(kMaxHiveBytes + 1, 'x');
             WriteFileBytes(h, text);
         }},
        {"a FIFO", [](const std::string& h, const std::string&) { ::mkfifo(h.c_str(), 0600); }},
        {"a link to another file", [](const std::string& h, const std::string& v) { ::symlink(v.c_str(), h.c_str()); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const HiveFile file(dir.file("hive.reg"));
        const std::string victim = dir.file("victim");
        WriteFileBytes(victim, "REGEDIT4\n[HKEY_CURRENT_USER\\victim]\n");
        c.make(file.path(), victim);
        const struct stat before = statOf(file.path());

        const HiveRead r = file.read();
        EXPECT_EQ(r.code, NO_ERROR) << c.why;
        EXPECT_TRUE(r.hive.keys().empty()) << c.why;
        const std::vector<std::string> kept = filesIn(dir.path(), "hive.reg.corrupt-");
        ASSERT_EQ(kept.size(), 1u) << c.why;
        EXPECT_EQ(statOf(kept[0]).st_ino, before.st_ino) << c.why << ": not the same file kept aside";
        ASSERT_EQ(setText(file, "Software\\a", "v", "fresh"), NO_ERROR) << c.why;
        EXPECT_EQ(textAt(file.read().hive, "Software\\a", "v"), "fresh") << c.why;
        EXPECT_EQ(ReadFileBytes(victim), "REGEDIT4\n[HKEY_CURRENT_USER\\victim]\n") << c.why;
    }
}

// A deep key within the bounds is read, kept, and saved again as the one line it was, beside the
// program's own key: the file grows by that key, not by the deep key's depth times its length.
TEST(HiveFile, DeepKeyWithinTheBoundsSavesAsItWasRead)
{
    const struct {
        std::size_t depth;
        std::size_t nameChars;
    } cases[] = {{250, 250}, {370, 250}, {512, 255}};
    for (const auto& c : cases) {
        TempDir dir;
        const HiveFile file(dir.file("hive.reg"));
        const std::string deep = deepPath(c.depth, c.nameChars);
        const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\" + deep + "]\n\"v\"=\"deep\"\n";
        WriteFileBytes(file.path(), text);

        ASSERT_EQ(setText(file, "Software\\netkestrel\\TfrmMain", "FormVersion", "0"), NO_ERROR) << c.depth;
        EXPECT_TRUE(filesIn(dir.path(), "hive.reg.corrupt-").empty()) << c.depth << ": set aside";
        const std::string saved = ReadFileBytes(file.path());
        const std::string ours = "\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\netkestrel]\n"
                                 "\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\n\"FormVersion\"=\"0\"\n";
        EXPECT_EQ(saved, "REGEDIT4\n\n" + text.substr(9) + ours)
            << c.depth << " levels: " << text.size() << " bytes read, " << saved.size() << " saved";
        EXPECT_EQ(textAt(file.read().hive, deep, "v"), "deep") << c.depth;
    }
}

// A change whose hive could not be read back (its key lines alone would pass the size bound) is
// refused and the stored hive stays as it was.
TEST(HiveFile, SaveThatCouldNotBeReadBackIsRefused)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    ASSERT_EQ(setText(file, "Software\\a", "v", "1"), NO_ERROR);
    const std::string before = ReadFileBytes(file.path());
    const DWORD code = file.update([](Hive& h) {
        h.createKey(deepPath(512, 255));
        return NO_ERROR;
    });
    EXPECT_EQ(code, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ReadFileBytes(file.path()), before);
}

// An attacker's link at the lock's or a temporary file's name leads nowhere: what it points to is
// neither created, written, nor removed, and the hive is not replaced through a lock not held.
TEST(HiveFile, LinksAtTheLockAndTemporaryNamesAreNotFollowed)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"));
    ASSERT_EQ(setText(file, "Software\\a", "v", "1"), NO_ERROR);
    const std::string hive = ReadFileBytes(file.path());
    const std::string victim = dir.file("victim");
    const std::string absent = dir.file("absent-victim");
    WriteFileBytes(victim, "victim's bytes");
    ::chmod(victim.c_str(), 0644);

    for (const std::string& target : {victim, absent}) {
        ::unlink(file.lockPath().c_str());
        ASSERT_EQ(::symlink(target.c_str(), file.lockPath().c_str()), 0);
        EXPECT_EQ(setText(file, "Software\\a", "v", "2"), ERROR_ACCESS_DENIED) << target;
        EXPECT_EQ(ReadFileBytes(file.path()), hive) << target;
    }
    EXPECT_FALSE(std::filesystem::exists(absent)) << "the lock's link created its target";
    ::unlink(file.lockPath().c_str());

    // Left at a temporary name, as a writer that died half-way would have left a file.
    const std::string tempLink = file.tempPrefix() + "AbCdEf";
    ASSERT_EQ(::symlink(victim.c_str(), tempLink.c_str()), 0);
    ASSERT_EQ(setText(file, "Software\\a", "v", "3"), NO_ERROR);
    EXPECT_FALSE(std::filesystem::is_symlink(tempLink)) << "the stale link stays";
    EXPECT_EQ(textAt(file.read().hive, "Software\\a", "v"), "3");
    EXPECT_EQ(ReadFileBytes(victim), "victim's bytes");
    EXPECT_EQ(statOf(victim).st_mode & 0777, 0644u);
}

// Another process holding the lock makes a save wait a bounded time and then fail with the
// system's "being used by another process"; nothing is written, and the save succeeds once the
// lock is free. An unparsable hive is not moved without the lock either.
TEST(HiveFile, HeldLockGivesABoundedWaitAndAClearError)
{
    TempDir dir;
    const HiveFile file(dir.file("hive.reg"), std::chrono::milliseconds(300));
    ASSERT_EQ(setText(file, "Software\\a", "v", "1"), NO_ERROR);
    const std::string before = ReadFileBytes(file.path());

    // flock locks belong to an open file description: a second one conflicts within one process.
    const int holder = ::open(file.lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(setText(file, "Software\\a", "v", "2"), ERROR_SHARING_VIOLATION);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "gave up without waiting";
    EXPECT_EQ(ReadFileBytes(file.path()), before);

    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"cut";
    WriteFileBytes(file.path(), broken);
    EXPECT_EQ(file.read().code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFileBytes(file.path()), broken) << "moved without the lock";
    WriteFileBytes(file.path(), before);

    ::close(holder);
    ASSERT_EQ(setText(file, "Software\\b", "v", "2"), NO_ERROR);
    const Hive now = file.read().hive;
    EXPECT_EQ(textAt(now, "Software\\a", "v"), "1");
    EXPECT_EQ(textAt(now, "Software\\b", "v"), "2");
}

// Root saving a user's hive (sudo -E) leaves it theirs: the hive keeps its owner, group and mode,
// and what root creates in their folder (a folder, the hive, the lock) belongs to them.
TEST(HiveFile, RootSavingAUsersHiveLeavesItTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as another user";
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    const HiveFile fresh(dir.file("new/hive.reg"));
    ASSERT_EQ(setText(fresh, "Software\\a", "v", "1"), NO_ERROR);
    for (const std::string& made : {dir.file("new"), fresh.path(), fresh.lockPath()}) {
        EXPECT_EQ(statOf(made).st_uid, kNobody) << made;
        EXPECT_EQ(statOf(made).st_gid, kNobody) << made;
    }

    const HiveFile theirs(dir.file("hive.reg"));
    WriteFileBytes(theirs.path(), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\a]\n\"v\"=\"1\"\n");
    ASSERT_EQ(::chown(theirs.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(theirs.path().c_str(), 0640), 0);
    ASSERT_EQ(setText(theirs, "Software\\a", "v", "2"), NO_ERROR);
    const struct stat st = statOf(theirs.path());
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(textAt(theirs.read().hive, "Software\\a", "v"), "2");
}

// A link the user planted on the way to their hive leads root nowhere: reading and saving are
// refused, and nothing is made or set aside where it points (a file there that reads as no hive
// would otherwise be moved away as corrupt).
TEST(HiveFile, RootFollowsNoLinkToAUsersHive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write for another user";
    TempDir dir;
    TempDir rootOnly;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    WriteFileBytes(rootOnly.file("hive.reg"), "root's own file");
    std::filesystem::create_directory_symlink(rootOnly.path(), dir.file("config"));
    const HiveFile file(dir.file("config/hive.reg"));
    EXPECT_EQ(file.read().code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(setText(file, "Software\\a", "v", "1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(filesIn(rootOnly.path(), ""), std::vector<std::string>{rootOnly.file("hive.reg")});
    EXPECT_EQ(ReadFileBytes(rootOnly.file("hive.reg")), "root's own file");
}

// A user who may write the folder but cannot give a file to the hive's owner is refused: the
// hive stays as it was and whose it was.
TEST(HiveFile, SaveThatCannotKeepTheOwnerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    const HiveFile file(dir.file("hive.reg"));
    const std::string rootsHive = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\a]\n\"v\"=\"root's\"\n";
    WriteFileBytes(file.path(), rootsHive);
    ASSERT_EQ(::chmod(file.path().c_str(), 0644), 0);
    const bool refused = inChildProcess([&] {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            return false;
        return setText(file, "Software\\a", "v", "nobody's") == ERROR_ACCESS_DENIED;
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadFileBytes(file.path()), rootsHive);
    EXPECT_EQ(statOf(file.path()).st_uid, 0u);
    EXPECT_TRUE(filesIn(dir.path(), "hive.reg.tmp-").empty());
}
