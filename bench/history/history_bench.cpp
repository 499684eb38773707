// The history store's costs, each against a floor measured in the same run:
//  - one pass written (one transaction) against one empty row inserted in its own transaction
//    into a table of one column, with the same pragmas (goal: under 1 ms a pass);
//  - the chart's series over the last hour, day and week of a store holding 90 days at a 10 s
//    interval (777,600 passes), opening included, against a plain count of the same rows (goal:
//    the first chart under 200 ms);
//  - the store's bytes per pass.
// The 90-day file is built once in the system's temporary folder and kept for later runs.

#include "bench/best_of_batches.h"
#include "history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kIntervalMs = 10'000;
constexpr int kDays = 90;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A pass as an automatic test leaves it: most cells replied with a time, a few not tested.
history::PassRecord typicalPass(std::int64_t startMs, int n)
{
    history::PassRecord pass{startMs, startMs + 900, history::PassKind::Automatic, "enp3s0", {}, {}, std::nullopt};
    pass.layers.fill(diagnosis::State::Ok);
    const char* targets[] = {"", "127.0.0.1", "192.168.1.23", "my-desktop", "192.168.1.1",
                             "192.168.1.1", "9.9.9.9", "192.168.1.1", "www.example.org"};
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            history::CellRecord cell{row, column, targets[row], history::CellState::Replied, double((n + row * column) % 40)};
            if (row == 3) {
                cell.state = history::CellState::NotApplicable;
                cell.rttMs.reset();
            } else if ((n / 3600 + row) % 97 == 0) { // now and then a row fails for a while
                cell.state = history::CellState::Failed;
                cell.rttMs.reset();
                pass.verdict = diagnosis::Layer::Gateway;
            }
            pass.cells.push_back(cell);
        }
    return pass;
}

double emptyInsertFloor(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(x INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *begin, *insert, *commit;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t(x) VALUES(1)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    const double seconds = nk_bench::SecondsPerRun(2000, [&](int) {
        for (sqlite3_stmt* st : {begin, insert, commit}) {
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    });
    for (sqlite3_stmt* st : {begin, insert, commit})
        sqlite3_finalize(st);
    sqlite3_close(db);
    return seconds;
}

std::int64_t countSince(const std::string& path, std::int64_t sinceMs)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(s41) FROM passes WHERE start_ms >= ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, sinceMs);
    sqlite3_step(st);
    const std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// 90 days of passes ending now, written through the store as the program writes them.
std::string ninetyDayStore(const std::filesystem::path& folder)
{
    const std::string path = (folder / "netkestrel" / "history.sqlite").string();
    const std::string done = (folder / "complete").string();
    if (std::filesystem::exists(done))
        return path;
    std::filesystem::remove_all(folder);
    auto store = history::HistoryStore::Open(path, {std::int64_t(1) << 50, std::int64_t(1) << 40, 1 << 30});
    if (!store.ok()) {
        std::fprintf(stderr, "%s\n", history::ErrorText(store.error).c_str());
        std::exit(1);
    }
    const int passes = kDays * 24 * 360;
    const std::int64_t first = history::NowMs() - std::int64_t(passes) * kIntervalMs;
    const auto start = Clock::now();
    for (int n = 0; n < passes; ++n)
        if (const auto error = store.value->append(typicalPass(first + n * kIntervalMs, n)); !error.ok()) {
            std::fprintf(stderr, "%s\n", history::ErrorText(error).c_str());
            std::exit(1);
        }
    std::printf("built the 90-day store: %d passes in %.1f s\n", passes, since(start));
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark)
        std::fclose(mark);
    return path;
}

} // namespace

int main()
{
    const auto scratch = std::filesystem::temp_directory_path() / ("nk-history-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);

    const double floor = emptyInsertFloor((scratch / "floor.sqlite").string());
    auto opened = history::HistoryStore::Open((scratch / "netkestrel" / "history.sqlite").string());
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", history::ErrorText(opened.error).c_str());
        return 1;
    }
    const std::int64_t now = history::NowMs();
    const double append = nk_bench::SecondsPerRun(2000, [&](int n) { opened.value->append(typicalPass(now + n * kIntervalMs, n)); });
    std::printf("write one pass: %.1f us (empty insert %.1f us, ratio %.2f); goal under 1000 us: %s\n",
                append * 1e6, floor * 1e6, append / floor, append < 1e-3 ? "met" : "MISSED");
    opened.value.reset();
    std::filesystem::remove_all(scratch);

    const auto kept = std::filesystem::temp_directory_path() / "nk-history-bench-90days";
    const std::string path = ninetyDayStore(kept);

    // A file of an older version is brought up to date at its first opening; later openings only
    // check the retention.
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        auto store = history::HistoryStore::Open(path, {std::int64_t(1) << 50, std::int64_t(1) << 40, 1 << 30});
        std::printf("opening the 90-day store: %.1f ms%s\n", since(start) * 1e3, history::ErrorText(store.error).c_str());
    }
    {
        // Retention as it comes due: a copy opened with the 90-day limit a day later than now.
        const auto copy = std::filesystem::temp_directory_path() / ("nk-history-bench-due-" + std::to_string(::getpid()));
        std::filesystem::create_directories(copy);
        std::filesystem::copy_file(path, copy / "history.sqlite");
        auto store = history::HistoryStore::Open((copy / "history.sqlite").string());
        const auto start = Clock::now();
        const std::string error =
            history::ErrorText(store.ok() ? store.value->applyRetention(history::NowMs() + 24 * 3600'000LL) : store.error);
        std::printf("retention dropping a day of passes (8,640): %.1f ms%s\n", since(start) * 1e3, error.c_str());
        store.value.reset();
        std::filesystem::remove_all(copy);
    }
    const std::int64_t passes = countSince(path, INT64_MIN);
    const auto bytes = std::filesystem::file_size(path);
    std::printf("bytes per pass: %.1f (%lld passes, %.1f MB)\n", double(bytes) / double(passes),
                (long long)passes, double(bytes) / 1e6);
    for (const auto span : {history::ChartSpan::Hour, history::ChartSpan::Day, history::ChartSpan::Week}) {
        std::size_t points = 0;
        const double chart = nk_bench::SecondsPerRun(3, [&](int) {
            auto store = history::HistoryStore::Open(path, {std::int64_t(1) << 50, std::int64_t(1) << 40, 1 << 30});
            points = store.value->series(span, history::NowMs()).value.size();
        });
        const std::int64_t sinceMs = history::NowMs() - history::SpanMs(span);
        const double count = nk_bench::SecondsPerRun(3, [&](int) { countSince(path, sinceMs); });
        const char* name = span == history::ChartSpan::Hour ? "hour" : span == history::ChartSpan::Day ? "day" : "week";
        std::printf("chart of the last %s: %.1f ms with opening, %zu points (count of its rows %.1f ms, ratio %.1f); "
                    "goal under 200 ms: %s\n",
                    name, chart * 1e3, points, count * 1e3, chart / count, chart < 0.2 ? "met" : "MISSED");
    }
    return 0;
}
