// The store on a real file: passes come back exactly as written, the file and folder are the
// owner's alone, retention keeps age and size bounded, and the chart's figures are right.

#include "history/history_store.h"
#include "history_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace history_test;
using history::ChartPoint;
using history::HistoryStore;
using history::Retention;

namespace {

std::int64_t hoursAgo(double hours) { return history::NowMs() - std::int64_t(hours * 3600'000); }

int modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

std::string openError(const std::string& path)
{
    return history::ErrorText(HistoryStore::Open(path).error);
}

history::StoreErrc openFault(const std::string& path)
{
    return HistoryStore::Open(path).error.code;
}

void setUserVersion(const std::string& path, int version)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(version)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

TEST(HistoryStore, PassesComeBackAsWrittenOldestFirst)
{
    TempDir home;
    std::vector<PassRecord> written;
    {
        auto store = OpenStore(StorePath(home));
        // Out of order on purpose: the store answers by start time.
        for (int seed : {3, 0, 1, 2, 4, 5, 6, 7, 8}) {
            const auto verdict = seed % 3 ? std::optional<Layer>(Layer(seed % 9)) : std::nullopt;
            written.push_back(MakePass(hoursAgo(1) + seed * 10'000, seed, verdict, history::PassKind(seed % 3)));
            ASSERT_EQ(store->append(written.back()), history::StoreError{});
        }
    }
    std::sort(written.begin(), written.end(), [](auto& a, auto& b) { return a.startMs < b.startMs; });
    auto reopened = OpenStore(StorePath(home));
    const auto all = reopened->passes(INT64_MIN);
    ASSERT_TRUE(all.ok()) << all.error;
    EXPECT_EQ(all.value, written);
    const auto recent = reopened->passes(written[5].startMs);
    ASSERT_TRUE(recent.ok());
    EXPECT_EQ(recent.value, std::vector<PassRecord>(written.begin() + 5, written.end()));
}

TEST(HistoryStore, FileAndFolderAreTheOwnersAlone)
{
    TempDir home;
    {
        auto store = OpenStore(StorePath(home));
        ASSERT_EQ(store->append(MakePass(history::NowMs())), history::StoreError{});
        EXPECT_EQ(modeOf(StorePath(home) + "-wal"), 0600);
        EXPECT_EQ(modeOf(StorePath(home) + "-shm"), 0600);
    }
    EXPECT_EQ(modeOf(home.path() + "/netkestrel"), 0700);
    EXPECT_EQ(modeOf(StorePath(home)), 0600);
    // A store someone made readable to all is closed again at the next opening.
    ::chmod(StorePath(home).c_str(), 0644);
    OpenStore(StorePath(home));
    EXPECT_EQ(modeOf(StorePath(home)), 0600);
}

TEST(HistoryStore, RefusesLinksAndFoldersOthersControl)
{
    TempDir home;
    const std::string folder = home.path() + "/netkestrel";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string victim = home.path() + "/victim";
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(::symlink(victim.c_str(), StorePath(home).c_str()), 0);
    EXPECT_NE(openError(StorePath(home)).find("link"), std::string::npos) << openError(StorePath(home));
    EXPECT_EQ(openFault(StorePath(home)), history::StoreErrc::Link);
    ::unlink(StorePath(home).c_str());

    ::chmod(folder.c_str(), 0777);
    EXPECT_NE(openError(StorePath(home)).find("others may write"), std::string::npos);
    EXPECT_EQ(openFault(StorePath(home)), history::StoreErrc::FolderOpenToOthers);
    ::chmod(folder.c_str(), 0700);

    ::rmdir(folder.c_str());
    ASSERT_EQ(::symlink(home.path().c_str(), folder.c_str()), 0);
    EXPECT_NE(openError(StorePath(home)).find(" is a link"), std::string::npos) << openError(StorePath(home));
    ::unlink(folder.c_str());

    // Root works in a user's folder as that user (nobody's home here), so the folder must be theirs.
    if (::geteuid() == 0) { // only root can give the folder away
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65533, 65533), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_NE(openError(StorePath(home)).find("belongs to someone else"), std::string::npos)
            << openError(StorePath(home));
        EXPECT_EQ(openFault(StorePath(home)), history::StoreErrc::FolderNotTheUsers);
    }
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(HistoryStore, SaysWhyItCannotOpen)
{
    EXPECT_NE(openError("relative/history.sqlite").find("absolute"), std::string::npos);
    EXPECT_EQ(openFault("relative/history.sqlite"), history::StoreErrc::NoPath);
}

// A damaged file is kept aside, byte for byte, and a new history begins; the user hears it once.
TEST(HistoryStore, SetsADamagedFileAsideAndBeginsAgain)
{
    TempDir home;
    ASSERT_EQ(::mkdir((home.path() + "/netkestrel").c_str(), 0700), 0);
    const std::string garbage(8192, 'x');
    std::ofstream(StorePath(home)) << garbage;
    auto opened = HistoryStore::Open(StorePath(home));
    ASSERT_TRUE(opened.ok()) << opened.error;
    ASSERT_TRUE(opened.value->setAside());
    const std::string notice = history::SetAsideText(*opened.value->setAside());
    EXPECT_NE(notice.find("not a database"), std::string::npos) << notice;
    const auto at = notice.find("kept as ");
    ASSERT_NE(at, std::string::npos) << notice;
    const std::string kept = notice.substr(at + 8, notice.find(' ', at + 8) - at - 8);
    EXPECT_EQ(ReadFileBytes(kept), garbage) << kept;
    ASSERT_EQ(opened.value->append(MakePass(history::NowMs())), history::StoreError{});
    opened.value.reset();
    auto again = OpenStore(StorePath(home));
    EXPECT_FALSE(again->setAside());
    EXPECT_EQ(again->passes(INT64_MIN).value.size(), 1u);
}

TEST(HistoryStore, LeavesAStoreOfANewerVersionAlone)
{
    TempDir home;
    OpenStore(StorePath(home));
    setUserVersion(StorePath(home), 99);
    EXPECT_EQ(openError(StorePath(home)), "history: the store was written by a newer Netkestrel (schema 99)");
    // The reader says the same without touching it.
    const auto read = HistoryStore::OpenReadOnly(StorePath(home));
    EXPECT_EQ(read.error, (history::StoreError{history::StoreErrc::NewerSchema, {}, 0, {}, 99}));
}

TEST(HistoryStore, RetentionDropsPassesOlderThanTheLimitNowAndThen)
{
    TempDir home;
    const Retention retention{3600'000, std::int64_t(1) << 40, 4};
    auto store = OpenStore(StorePath(home), retention);
    for (double hours : {5.0, 3.0, 2.0, 0.5})
        ASSERT_EQ(store->append(MakePass(hoursAgo(hours))), history::StoreError{});
    // The fourth pass ran retention: only the pass within the hour stays.
    auto kept = store->passes(INT64_MIN);
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept.value.size(), 1u);
    EXPECT_GT(kept.value[0].startMs, hoursAgo(1));
    EXPECT_EQ(store->series(0, 300'000).value, store->seriesFromPasses(0, 300'000).value) << "sums outlived their passes";
    // Not on every pass: an old pass written now stays until the next round.
    ASSERT_EQ(store->append(MakePass(hoursAgo(9))), history::StoreError{});
    EXPECT_EQ(store->passes(INT64_MIN).value.size(), 2u);
    // And at the next opening.
    store.reset();
    EXPECT_EQ(OpenStore(StorePath(home), retention)->passes(INT64_MIN).value.size(), 1u);
}

// A setup (adapter and targets) is kept once for all its passes and goes when they have gone,
// once there are enough of them to be worth a scan.
TEST(HistoryStore, RetentionDropsSetupsNoPassUses)
{
    TempDir home;
    auto store = OpenStore(StorePath(home), {3600'000, std::int64_t(1) << 40, 1 << 30});
    auto setups = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(StorePath(home).c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM setups", -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    for (int i = 0; i < 150; ++i) {
        PassRecord pass = MakePass(hoursAgo(i < 140 ? 2 : 0.5));
        pass.adapter = "if" + std::to_string(i);
        ASSERT_EQ(store->append(pass), history::StoreError{});
    }
    ASSERT_EQ(store->append(MakePass(hoursAgo(0.5))), history::StoreError{}); // the same setup as the one before it
    EXPECT_EQ(setups(), 151);
    ASSERT_EQ(store->applyRetention(history::NowMs()), history::StoreError{});
    EXPECT_EQ(setups(), 11);
    const auto kept = store->passes(INT64_MIN).value;
    ASSERT_EQ(kept.size(), 11u);
    EXPECT_EQ(kept.front().adapter, "if140");
}

TEST(HistoryStore, RetentionKeepsTheFileUnderItsSizeCapAndTheNewestPasses)
{
    TempDir home;
    const std::int64_t cap = 96 * 1024;
    const Retention retention{std::int64_t(1) << 50, cap, 100};
    auto store = OpenStore(StorePath(home), retention);
    const std::int64_t start = hoursAgo(10);
    const int total = 3000;
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(store->append(MakePass(start + i * 10'000, i)), history::StoreError{});
    ASSERT_EQ(store->applyRetention(history::NowMs()), history::StoreError{});
    const auto kept = store->passes(INT64_MIN).value;
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), std::size_t(total));
    EXPECT_EQ(kept.back().startMs, start + (total - 1) * 10'000); // the newest stays
    EXPECT_EQ(kept.front().startMs, start + (total - std::int64_t(kept.size())) * 10'000); // oldest went first
    store.reset();
    // The freed pages went back to the file system (the log is folded in at closing).
    EXPECT_LE(std::filesystem::file_size(StorePath(home)), std::uintmax_t(cap + 16 * 4096));
}

TEST(HistoryStore, ChartSumsEachRowPerBucket)
{
    TempDir home;
    auto store = OpenStore(StorePath(home));
    const std::int64_t since = 1'000'000'000;
    auto pass = [](std::int64_t start, std::vector<std::pair<CellState, std::optional<double>>> gateway) {
        PassRecord p = MakePass(start);
        for (auto& cell : p.cells)
            cell = {cell.row, cell.column, cell.target, CellState::NotApplicable, std::nullopt};
        for (int c = 0; c < 3; ++c) {
            p.cells[std::size_t(3 * 3 + c)].state = gateway[std::size_t(c)].first;
            p.cells[std::size_t(3 * 3 + c)].rttMs = gateway[std::size_t(c)].second;
        }
        return p;
    };
    using S = CellState;
    // Before the chart's start: left out.
    ASSERT_EQ(store->append(pass(since - 1, {{S::Failed, {}}, {S::Failed, {}}, {S::Failed, {}}})), history::StoreError{});
    ASSERT_EQ(store->append(pass(since, {{S::Replied, 10.0}, {S::Replied, 20.5}, {S::Failed, {}}})), history::StoreError{});
    ASSERT_EQ(store->append(pass(since + 999, {{S::Replied, 30.0}, {S::Failed, {}}, {S::Waiting, {}}})), history::StoreError{});
    ASSERT_EQ(store->append(pass(since + 1000, {{S::Failed, {}}, {S::Failed, {}}, {S::NotApplicable, {}}})), history::StoreError{});
    ASSERT_EQ(store->append(pass(since + 3500, {{S::Replied, 4.0}, {S::Replied, 6.0}, {S::Replied, 2.0}})), history::StoreError{});
    const auto points = store->seriesFromPasses(since, 1000);
    ASSERT_TRUE(points.ok()) << points.error;
    const std::vector<ChartPoint> expected = {
        {4, since, (10.0 + 20.5 + 30.0) / 3, 30.0, 2.0 / 5, 5},
        {4, since + 1000, std::nullopt, std::nullopt, 1.0, 2},
        {4, since + 3000, 4.0, 6.0, 0.0, 3},
    };
    EXPECT_EQ(points.value, expected);
}

// The five-minute sums kept while writing, and those a version-1 file gets when it is opened,
// give the very chart the passes give.
TEST(HistoryStore, FiveMinuteSumsGiveThePassesChart)
{
    TempDir home;
    const std::int64_t since = 1'800'000'000'000 / (2 * 3600'000) * (2 * 3600'000);
    {
        auto store = OpenStore(StorePath(home));
        for (int i = 0; i < 400; ++i) // every 37 s, over about four hours
            ASSERT_EQ(store->append(MakePass(since - 600'000 + i * 37'000, i)), history::StoreError{});
        for (const std::int64_t bucket : {300'000LL, 900'000LL, 7'200'000LL}) {
            const auto fromSums = store->series(since, bucket);
            const auto fromPasses = store->seriesFromPasses(since, bucket);
            ASSERT_TRUE(fromSums.ok() && fromPasses.ok()) << fromSums.error << fromPasses.error;
            ASSERT_GT(fromSums.value.size(), 8u);
            EXPECT_EQ(fromSums.value, fromPasses.value) << "buckets of " << bucket << " ms";
        }
    }
    // As a version-1 file: no sums yet.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath(home).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE row_buckets; PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto migrated = OpenStore(StorePath(home));
    const auto fromSums = migrated->series(since, 900'000);
    ASSERT_TRUE(fromSums.ok()) << fromSums.error;
    ASSERT_GT(fromSums.value.size(), 8u);
    EXPECT_EQ(fromSums.value, migrated->seriesFromPasses(since, 900'000).value);
}

// A store written before the web, sign-in page and large-packet layers reads them as not
// applicable: its passes never judged them, and "ok" would claim they had.
TEST(HistoryStore, PassesOfNineLayersReadTheLaterLayersAsNotApplicable)
{
    TempDir home;
    PassRecord pass = MakePass(hoursAgo(1), 2, Layer::Dns1);
    pass.layers.fill(diagnosis::State::Ok);
    pass.layers[std::size_t(Layer::Dns1)] = diagnosis::State::Failed;
    pass.layers[std::size_t(Layer::Dhcp)] = diagnosis::State::NotApplicable;
    {
        auto store = OpenStore(StorePath(home));
        ASSERT_EQ(store->append(pass), history::StoreError{});
    }
    // As the version before them wrote it: two bits for each of nine layers.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath(home).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE passes SET layers = layers % 262144; PRAGMA user_version=2", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto migrated = OpenStore(StorePath(home));
    const auto read = migrated->passes(INT64_MIN);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.value.size(), 1u);
    PassRecord expected = pass;
    for (const Layer later : {Layer::Web, Layer::Portal, Layer::Mtu})
        expected.layers[std::size_t(later)] = diagnosis::State::NotApplicable;
    EXPECT_EQ(read.value[0], expected);
    // A pass written now keeps every layer as judged, "ok" of the later ones included.
    PassRecord now = pass;
    now.startMs = now.endMs = hoursAgo(0.5);
    ASSERT_EQ(migrated->append(now), history::StoreError{});
    auto reopened = OpenStore(StorePath(home));
    const auto both = reopened->passes(INT64_MIN);
    ASSERT_TRUE(both.ok());
    ASSERT_EQ(both.value.size(), 2u);
    EXPECT_EQ(both.value[1].layers, now.layers);
}

TEST(HistoryStore, OutagesComeFromTheStoredVerdicts)
{
    TempDir home;
    auto store = OpenStore(StorePath(home));
    const std::int64_t t = hoursAgo(2);
    const std::vector<std::optional<Layer>> verdicts = {std::nullopt, Layer::Gateway, Layer::Gateway, std::nullopt,
                                                        Layer::Dns1,  std::nullopt,   Layer::Target};
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        ASSERT_EQ(store->append(MakePass(t + std::int64_t(i) * 60'000, 0, verdicts[i])), history::StoreError{});
    const auto all = store->outages(INT64_MIN);
    ASSERT_TRUE(all.ok()) << all.error;
    ASSERT_EQ(all.value.size(), 3u);
    EXPECT_EQ(all.value[0], (history::Outage{t + 60'000, t + 180'000, 120'000, Layer::Gateway, {Layer::Gateway}}));
    EXPECT_FALSE(all.value[2].endMs); // the last pass still fails
    // Asked from the middle of the first outage, it is still there, whole.
    const auto later = store->outages(t + 150'000);
    ASSERT_TRUE(later.ok());
    ASSERT_EQ(later.value.size(), 3u);
    EXPECT_EQ(later.value[0].startMs, t + 60'000);
    // From after it ended: only the later ones.
    EXPECT_EQ(store->outages(t + 200'000).value.size(), 2u);
}

TEST(PassRecorder, SaysWhyOnceAndTheProgramGoesOn)
{
    TempDir home;
    const std::string folder = home.path() + "/netkestrel";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::chmod(folder.c_str(), 0777); // anyone may swap the file: refused
    history::PassRecorder recorder(StorePath(home));
    const auto first = recorder.record(MakePass(history::NowMs()));
    ASSERT_TRUE(first);
    const std::string said = history::NoticeText(*first);
    EXPECT_NE(said.find("others may write"), std::string::npos) << said;
    EXPECT_NE(said.find("passes are not recorded"), std::string::npos) << said;
    EXPECT_FALSE(recorder.record(MakePass(history::NowMs())));
    EXPECT_FALSE(recorder.record(MakePass(history::NowMs())));
}

TEST(PassRecorder, TellsOnceThatADamagedFileWasSetAside)
{
    TempDir home;
    ASSERT_EQ(::mkdir((home.path() + "/netkestrel").c_str(), 0700), 0);
    std::ofstream(StorePath(home)) << std::string(8192, 'x');
    history::PassRecorder recorder(StorePath(home));
    const auto first = recorder.record(MakePass(history::NowMs()));
    ASSERT_TRUE(first);
    EXPECT_NE(history::NoticeText(*first).find("a new history begins"), std::string::npos) << history::NoticeText(*first);
    EXPECT_FALSE(recorder.record(MakePass(history::NowMs() + 1)));
    EXPECT_EQ(OpenStore(StorePath(home))->passes(INT64_MIN).value.size(), 2u);
}

TEST(PassRecorder, RecordsEachPass)
{
    TempDir home;
    history::PassRecorder recorder(StorePath(home));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(recorder.record(MakePass(history::NowMs() + i, i)));
    EXPECT_EQ(OpenStore(StorePath(home))->passes(INT64_MIN).value.size(), 3u);
}
