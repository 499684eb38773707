// A session's passes in the history store: each evaluated pass once, manual or automatic, with
// its cells, reply times and diagnosis; without the diagnosis when the session ends first; and a
// store that cannot be opened, said once while the passes go on as before.

#include "history/history_store.h"
#include "tests/session/session_fixture.h"
#include "tests/support/store_error_printer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace nk_test;

namespace {

// Rows 1 and 2 reply in 7 ms and row 3 fails, matching the three rows that the fixture's targets
// make testable.
void scriptPass(ScriptedWorkers& workers)
{
    for (const char* cell : {"11", "12", "13", "21", "22", "23"})
        workers.outcomes[cell] = Replied(7);
    for (const char* cell : {"31", "32", "33"})
        workers.outcomes[cell] = {psFailed, "Cannot Ping Host"};
}

// Reads through a store of its own, so a test must first flush the session's history or end the
// session.
std::vector<history::PassRecord> storedPasses(const std::string& path)
{
    auto store = history::HistoryStore::Open(path);
    EXPECT_TRUE(store.ok()) << store.error;
    // EXPECT_TRUE doesn't stop the function, so this return keeps a failed open from being
    // dereferenced. The caller's check of the size then fails on the empty list.
    if (!store.ok())
        return {};
    auto passes = store.value->passes(0);
    EXPECT_TRUE(passes.ok()) << passes.error;
    return passes.value;
}

// The base is built first, then dir, then path, which is made from dir; the constructor body runs
// last, when path is ready for keepHistory.
struct LoggedSession : SessionUnderTest {
    LoggedSession() { session.keepHistory(path); }

    QTemporaryDir dir;
    // Nothing here creates the two folders, so the tests also cover a store whose folder doesn't
    // exist yet.
    std::string path = dir.filePath("state/netkestrel/history.sqlite").toStdString();
};

} // namespace

TEST(SessionHistory, EachPassWithItsCellsTimesAndDiagnosis)
{
    LoggedSession t;
    scriptPass(t.workers);
    // Taken before the first pass, as the lower bound for both start times.
    const std::int64_t before = history::NowMs();
    t.session.runTimed();
    // Waits before the next pass starts, because a newer diagnosis replaces one still pending and
    // the first pass would then be stored without its own.
    ASSERT_TRUE(t.awaitDiagnosis());
    t.session.runManual();
    ASSERT_TRUE(t.awaitDiagnosis());
    // Both passes run the same script, so this one diagnosis is the expected value for both
    // records.
    const diagnosis::Diagnosis shown = *t.session.lastDiagnosis();
    t.session.flushHistory();

    const std::vector<history::PassRecord> passes = storedPasses(t.path);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].kind, history::PassKind::Automatic);
    EXPECT_EQ(passes[1].kind, history::PassKind::Manual);
    for (const history::PassRecord& p : passes) {
        EXPECT_GE(p.startMs, before);
        EXPECT_LE(p.startMs, p.endMs);
        ASSERT_EQ(p.cells.size(), 24u);
        // Cells lie row by row, three to a row, so 0, 3, 6 and 9 are the first columns of rows 1
        // to 4. The fixture's targets leave row 1 empty; the session itself fills in the
        // loop-back.
        EXPECT_EQ(p.cells[0].target, "127.0.0.1");
        EXPECT_EQ(p.cells[0].state, history::CellState::Replied);
        EXPECT_EQ(p.cells[0].rttMs, 7.0);
        EXPECT_EQ(p.cells[3].target, "10.0.0.2");
        EXPECT_EQ(p.cells[6].target, "kestrel-pc");
        EXPECT_EQ(p.cells[6].state, history::CellState::Failed);
        EXPECT_EQ(p.cells[6].rttMs, std::nullopt);
        EXPECT_EQ(p.cells[9].state, history::CellState::NotApplicable);
        EXPECT_EQ(p.verdict, shown.verdict);
        for (const diagnosis::LayerResult& layer : shown.layers)
            EXPECT_EQ(p.layers[std::size_t(layer.layer)], layer.state) << diagnosis::LayerName(layer.layer);
    }
}

// The grid keeps each reply's time as its worker handed it over, whatever the text; the history
// takes the times of the cells that replied as expected.
TEST(SessionHistory, ReplyTimesAreTheWorkersNumbers)
{
    LoggedSession t;
    // The first text names no time: a time recorded for it can only be the number handed over.
    t.workers.outcomes["11"] = {psReplied, "Reply", 250};
    t.workers.outcomes["12"] = {psFailed, "10.9.9.9 Replied  in 3 msecs\r\n*** Not Expected IP Address", 3};
    t.workers.outcomes["13"] = {psFailed, "Replied with 31 bytes in 4 msecs\r\n*** Not Expected Size", 4};
    t.workers.outcomes["21"] = {psFailed, "Cannot Ping Host", std::nullopt};
    t.workers.outcomes["22"] = {psFailed, "Could Not Resolve", std::nullopt};
    t.session.runManual();

    // Collects a row's times by column number, leaving index 0 empty: row 1 gives {nullopt, 250,
    // 3, 4}.
    const auto replies = [&t](int row) {
        std::array<std::optional<std::uint32_t>, 4> ms{};
        for (int column = 1; column <= 3; ++column)
            ms[std::size_t(column)] = t.session.grid().cell(row, column).replyMs;
        return ms;
    };
    EXPECT_EQ(replies(1), (std::array<std::optional<std::uint32_t>, 4>{std::nullopt, 250, 3, 4}));
    // Cell 23 has no scripted outcome and gets the scripted workers' reply of 0 ms, which must not
    // be taken for a missing time.
    EXPECT_EQ(replies(2), (std::array<std::optional<std::uint32_t>, 4>{std::nullopt, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(t.session.grid().cell(1, 1).hint, "Reply");

    ASSERT_TRUE(t.awaitDiagnosis());
    t.session.flushHistory();
    const std::vector<history::PassRecord> passes = storedPasses(t.path);
    ASSERT_EQ(passes.size(), 1u);
    const std::vector<history::CellRecord>& cells = passes[0].cells;
    EXPECT_EQ(cells[0].rttMs, 250.0);
    // Cells 12 and 13 have 3 and 4 ms in the grid but failed, so the history stores no time for
    // them.
    EXPECT_EQ(cells[1].rttMs, std::nullopt);
    EXPECT_EQ(cells[2].rttMs, std::nullopt);
    EXPECT_EQ(cells[3].rttMs, std::nullopt);
    EXPECT_EQ(cells[5].rttMs, 0.0);
}

// The session ends before the diagnosis of its last pass comes: the pass is kept without it.
TEST(SessionHistory, APassWhoseDiagnosisNeverComesIsKeptWithoutIt)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    FakeClock clock;
    ScriptedWorkers workers;
    scriptPass(workers);
    static FakeProbes probes; // outlives the probe thread that the session leaves behind
    platform::ScopedService<platform::NetworkProbes> useProbes(probes);
    // Held by pointer so that the test can end the session before it reads the store.
    // SessionUnderTest wouldn't do here, as its destructor waits for the diagnosis.
    auto session = std::make_unique<PassSession>();
    session->setTargetSource([] { return Targets(); });
    session->keepHistory(path);
    session->runTimed();
    // The diagnosis arrives through the message loop, which hasn't run since the pass. Processing
    // messages before the reset would let it arrive and defeat the test.
    ASSERT_TRUE(session->diagnosisPending()) << "no message was processed since the pass";
    // No flush is called, so ending the session must itself write the waiting pass before the
    // store is opened below.
    session.reset();

    const std::vector<history::PassRecord> passes = storedPasses(path);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].verdict, std::nullopt);
    for (diagnosis::State state : passes[0].layers)
        EXPECT_EQ(state, diagnosis::State::NotApplicable);
    // The cells are kept in full; only the diagnosis is absent.
    EXPECT_EQ(passes[0].cells[6].state, history::CellState::Failed);
}

TEST(SessionHistory, AStoreThatCannotBeOpenedIsSaidOnceAndChangesNothingElse)
{
    QTemporaryDir dir;
    const std::string blocker = dir.filePath("state").toStdString();
    // A plain file named like the parent folder makes it impossible to create anything beneath it,
    // whatever the user's permissions.
    std::ofstream(blocker) << "a file where the folder should be";
    SessionUnderTest t;
    scriptPass(t.workers);
    t.session.keepHistory(blocker + "/netkestrel/history.sqlite");

    testing::internal::CaptureStderr();
    // Three passes give the message the chance to repeat. Flushing in each round brings that
    // pass's write attempt inside the capture.
    for (int pass = 0; pass < 3; ++pass) {
        t.session.runTimed();
        ASSERT_TRUE(t.awaitDiagnosis());
        t.session.flushHistory();
        ASSERT_EQ(t.seen.alerts.size(), std::size_t(pass + 1));
        EXPECT_TRUE(t.seen.alerts.back().warns) << "the pass is evaluated as before";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string reason = "passes are not recorded";
    // Finds the message, then looks backwards from it for the program's prefix and forwards from
    // the next character for a second copy.
    const auto at = said.find(reason);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.rfind("netkestrel: ", at), std::string::npos) << said;
    EXPECT_EQ(said.find(reason, at + 1), std::string::npos) << "said more than once: " << said;
}
