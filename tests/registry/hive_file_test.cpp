#include "platform/registry/hive_file.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"

#include "tests/registry/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST(HiveFile, SaveIsPrivateToTheUser)
{
    TempDir dir;
    const HiveFile file(dir.file("sub/hive.reg"));
    const mode_t oldMask = ::umask(0);
    ASSERT_EQ(setText(file, "Software\\a", "v", "1"), NO_ERROR);
    ::chmod(file.path().c_str(), 0644);
    ASSERT_EQ(setText(file, "Software\\a", "v", "2"), NO_ERROR);
    ::umask(oldMask);
    struct stat st{};
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder made for the hive";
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
