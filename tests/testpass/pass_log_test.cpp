// The window's passes in the history store: each evaluated pass once, manual or automatic, with
// its cells, reply times and diagnosis; without the diagnosis when the window goes first; and a
// store that cannot be opened, said once while the passes go on as before.

#include "tests/threads/qt_test_app.h"

#include "history/history_store.h"
#include "platform/core/message_pump.h"
#include "tests/support/fake_clock.h"
#include "tests/testpass/pass_fixture.h"
#include "tests/testpass/scripted_workers.h"
#include "ui/controls/tray_icon.h"
#include "session/pass_session.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace nk_test;

namespace {

// The index is the grid row: row 2 gets an address, row 3 a host name, and rows 4 to 8 stay empty
// and so not applicable.
const std::array<QString, 9> Fields = {"", "", "10.0.0.2", "kestrel-pc", "", "", "", "", ""};

// Rows 1 and 2 reply in 7 ms and row 3 fails, so one pass holds both outcomes. A cell left out
// here would get the default reply of 0 ms instead.
void scriptPass(ScriptedWorkers& workers)
{
    for (const char* cell : {"11", "12", "13", "21", "22", "23"})
        workers.outcomes[cell] = Replied(7);
    for (const char* cell : {"31", "32", "33"})
        workers.outcomes[cell] = {psFailed, "Cannot Ping Host"};
}

// Pumps messages in slices of up to 20 ms while a diagnosis is pending and gives up after 10 s. It
// returns true at once when none is pending, so call it after the pass has been run.
bool awaitDiagnosis(const nk_test::TestWindow& w)
{
    QElapsedTimer clock;
    clock.start();
    while (w.session().diagnosisPending() && clock.elapsed() < 10000)
        platform::WaitForMessages(20);
    return !w.session().diagnosisPending();
}

// Reads the file through a second store, so it sees just what has been written: flush the window's
// history or destroy the window first. A failed open is reported and gives an empty list, which
// the callers' size checks then catch as well.
std::vector<history::PassRecord> storedPasses(const std::string& path)
{
    auto store = history::HistoryStore::Open(path);
    EXPECT_TRUE(store.ok()) << store.error;
    if (!store.ok())
        return {};
    auto passes = store.value->passes(0);
    EXPECT_TRUE(passes.ok()) << passes.error;
    return passes.value;
}

// The member order matters. The window is declared last, so it is built when the config folder,
// clock and workers are in place, and destroyed while they still exist. The constructor body runs
// after all the member initializers, so both w and path are ready for KeepHistory.
struct LoggedWindow {
    LoggedWindow() { w->KeepHistory(path); }

    QTemporaryDir dir;
    std::string path = dir.filePath("state/netkestrel/history.sqlite").toStdString();
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    std::unique_ptr<nk_test::TestWindow> w = MakeWindow(Fields);
};

} // namespace

TEST(PassLog, EachPassWithItsCellsTimesAndDiagnosis)
{
    LoggedWindow lw;
    nk_test::TestWindow& w = *lw.w;
    scriptPass(lw.workers);
    const std::int64_t before = history::NowMs();
    // The timer's pass is expected as Automatic and the executed action's as Manual. Waiting in
    // between lets the first diagnosis arrive before the second pass begins.
    w.timTestyTimer();
    ASSERT_TRUE(awaitDiagnosis(w));
    w.actTestExecute();
    ASSERT_TRUE(awaitDiagnosis(w));
    // Both passes run on the same scripted outcomes, so the diagnosis of the second one serves as
    // the expected value for both records.
    const diagnosis::Diagnosis shown = *w.session().lastDiagnosis();
    w.session().flushHistory();

    const std::vector<history::PassRecord> passes = storedPasses(lw.path);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].kind, history::PassKind::Automatic);
    EXPECT_EQ(passes[1].kind, history::PassKind::Manual);
    for (const history::PassRecord& p : passes) {
        EXPECT_GE(p.startMs, before);
        EXPECT_LE(p.startMs, p.endMs);
        // Eight rows of three columns, stored row by row: a cell is at (row - 1) * 3 + column - 1.
        // Index 3 is therefore row 2 column 1, index 6 is row 3 column 1, and index 9 is row 4
        // column 1, the first row without a text.
        ASSERT_EQ(p.cells.size(), 24u);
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
TEST(PassLog, ReplyTimesAreTheWorkersNumbers)
{
    LoggedWindow lw;
    nk_test::TestWindow& w = *lw.w;
    // The first text names no time: a time recorded for it can only be the number handed over.
    lw.workers.outcomes["11"] = {psReplied, "Reply", 250};
    // A reply from the wrong address or of the wrong size carries a time and still counts as
    // failed. The grid is expected to keep the 3 and 4 ms, while the history records no time for
    // either cell.
    lw.workers.outcomes["12"] = {psFailed, "10.9.9.9 Replied  in 3 msecs\r\n*** Not Expected IP Address", 3};
    lw.workers.outcomes["13"] = {psFailed, "Replied with 31 bytes in 4 msecs\r\n*** Not Expected Size", 4};
    lw.workers.outcomes["21"] = {psFailed, "Cannot Ping Host", std::nullopt};
    lw.workers.outcomes["22"] = {psFailed, "Could Not Resolve", std::nullopt};
    w.actTestExecute();

    // Slot 0 stays empty so that the column number can be used as the index.
    const auto replies = [&w](int row) {
        std::array<std::optional<std::uint32_t>, 4> ms{};
        for (int column = 1; column <= 3; ++column)
            ms[std::size_t(column)] = w.session().grid().cell(row, column).replyMs;
        return ms;
    };
    EXPECT_EQ(replies(1), (std::array<std::optional<std::uint32_t>, 4>{std::nullopt, 250, 3, 4}));
    // Cell 23 has no scripted entry and gets the default Replied(0). A time of 0 is a real value
    // here and must stay distinct from no time at all.
    EXPECT_EQ(replies(2), (std::array<std::optional<std::uint32_t>, 4>{std::nullopt, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(CellHint(w, 1, 1), "Reply");

    ASSERT_TRUE(awaitDiagnosis(w));
    w.session().flushHistory();
    const std::vector<history::PassRecord> passes = storedPasses(lw.path);
    ASSERT_EQ(passes.size(), 1u);
    const std::vector<history::CellRecord>& cells = passes[0].cells;
    EXPECT_EQ(cells[0].rttMs, 250.0);
    EXPECT_EQ(cells[1].rttMs, std::nullopt);
    EXPECT_EQ(cells[2].rttMs, std::nullopt);
    EXPECT_EQ(cells[3].rttMs, std::nullopt);
    EXPECT_EQ(cells[5].rttMs, 0.0);
}

// The window closes before the diagnosis of its last pass comes: the pass is kept without it.
TEST(PassLog, APassWhoseDiagnosisNeverComesIsKeptWithoutIt)
{
    LoggedWindow lw;
    scriptPass(lw.workers);
    lw.w->timTestyTimer();
    ASSERT_TRUE(lw.w->session().diagnosisPending()) << "no message was processed since the pass";
    // Destroying the window has to write the waiting pass, as nothing here calls flushHistory. The
    // folder belongs to lw and outlives the window, so the file can still be read.
    lw.w.reset();

    const std::vector<history::PassRecord> passes = storedPasses(lw.path);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].verdict, std::nullopt);
    for (diagnosis::State state : passes[0].layers)
        EXPECT_EQ(state, diagnosis::State::NotApplicable);
    EXPECT_EQ(passes[0].cells[6].state, history::CellState::Failed);
}

TEST(PassLog, AStoreThatCannotBeOpenedIsSaidOnceAndChangesNothingElse)
{
    QTemporaryDir dir;
    const std::string blocker = dir.filePath("state").toStdString();
    // With a regular file named state in the way, no folder can be made below it, so the open
    // fails whatever the permissions. The temporary stream closes the file at the end of this
    // statement.
    std::ofstream(blocker) << "a file where the folder should be";
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    scriptPass(workers);
    auto w = MakeWindow(Fields);
    w->KeepHistory(blocker + "/netkestrel/history.sqlite");

    // Capturing starts after KeepHistory, so the message is expected during the passes and not at
    // set-up. Three passes give it the chance to be repeated.
    testing::internal::CaptureStderr();
    for (int pass = 0; pass < 3; ++pass) {
        w->timTestyTimer();
        ASSERT_TRUE(awaitDiagnosis(*w));
        w->session().flushHistory();
        EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 2) << "the pass is evaluated as before";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string reason = "passes are not recorded";
    const auto at = said.find(reason);
    ASSERT_NE(at, std::string::npos) << said;
    // rfind searches backwards from the reason, so the program's prefix has to come before it. The
    // next search starts one character past the first match and must find nothing.
    EXPECT_NE(said.rfind("netkestrel: ", at), std::string::npos) << said;
    EXPECT_EQ(said.find(reason, at + 1), std::string::npos) << "said more than once: " << said;
}
