// A writer killed with SIGKILL at random moments, again and again on the same file: the file
// always opens, every pass the writer saw committed is there exactly, and at most the pass being
// written when the signal came is lost (it is there or not, never half).

#include "history/history_store.h"
#include "history_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

using namespace history_test;

namespace {

constexpr std::int64_t kBase = 4'000'000'000'000; // far from now: retention must not touch them

PassRecord passNumber(int n) { return MakePass(kBase + std::int64_t(n) * 1000, n, n % 4 ? std::optional(Layer(n % 9)) : std::nullopt); }

// The child: appends passes from `first` on, and after each commit writes its number to `ack`.
[[noreturn]] void writeForever(const std::string& path, int first, int ack)
{
    auto opened = history::HistoryStore::Open(path);
    if (!opened.ok())
        _exit(3);
    for (int n = first;; ++n) {
        if (!opened.value->append(passNumber(n)).ok())
            _exit(4);
        if (::write(ack, &n, sizeof n) != sizeof n)
            _exit(5);
    }
}

std::string integrity(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    std::string result = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no answer";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

} // namespace

TEST(KillDuringWrites, EveryCommittedPassSurvives)
{
    TempDir home;
    const std::string path = StorePath(home);
    std::mt19937 random(20261216);
    int next = 0; // the next pass number to write
    for (int round = 0; round < 30; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            writeForever(path, next, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        int acked = next - 1, n;
        // Every third round kills at any moment, opening and the schema's creation included; the
        // others once the writer writes, however slowly it starts (a sanitizer, a busy machine).
        pollfd first{pipeFds[0], POLLIN, 0};
        if (round % 3 && ::poll(&first, 1, 10'000) == 1 && ::read(pipeFds[0], &n, sizeof n) == sizeof n)
            acked = n;
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        while (::read(pipeFds[0], &n, sizeof n) == sizeof n)
            acked = n;
        ::close(pipeFds[0]);

        auto opened = history::HistoryStore::Open(path);
        ASSERT_TRUE(opened.ok()) << "round " << round << ": " << opened.error;
        const auto passes = opened.value->passes(INT64_MIN);
        ASSERT_TRUE(passes.ok()) << passes.error;
        // Passes 0..acked are there; the one in flight (acked + 1) may be.
        ASSERT_GE(passes.value.size(), std::size_t(acked + 1)) << "round " << round;
        ASSERT_LE(passes.value.size(), std::size_t(acked + 2)) << "round " << round;
        for (std::size_t i = 0; i < passes.value.size(); ++i)
            ASSERT_EQ(passes.value[i], passNumber(int(i))) << "pass " << i << ", round " << round;
        next = int(passes.value.size());
        opened.value.reset();
        ASSERT_EQ(integrity(path), "ok");
    }
    EXPECT_GT(next, 30) << "the writer hardly wrote; the loop proved little";
    std::cout << next << " passes written across 30 kills\n";
}
