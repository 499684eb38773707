// A pass run by the session alone, with Qt Core and no widget: the model the views read, the
// workers' inputs, the alert, the diagnosis and the history write; scripted workers, no network.

#include "session/pass_session.h"

#include "history/history_store.h"
#include "tests/session/session_fixture.h"
#include "tests/support/app_environment.h"
#include "tests/support/store_error_printer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nk_test;

namespace {

// Qt Core's application object only: a session needs no GUI.
::testing::Environment* const coreApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QCoreApplication>);

void scriptFailures(ScriptedWorkers& workers)
{
    for (const char* cell : {"31", "32", "33"})
        workers.outcomes[cell] = {psFailed, "Cannot Ping Host"};
    workers.outcomes["21"] = Replied(7);
}

} // namespace

TEST(PassSession, APassFillsTheModelAndSaysWhatItFound)
{
    SessionUnderTest t;
    scriptFailures(t.workers);
    t.session.runManual();

    const PassGrid& grid = t.session.grid();
    EXPECT_EQ(grid.target(1), "127.0.0.1");
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(grid.cell(1, column).state, psReplied);
        EXPECT_EQ(grid.cell(3, column).state, psFailed);
        EXPECT_EQ(grid.cell(3, column).hint, "Cannot Ping Host");
        EXPECT_EQ(grid.cell(4, column).state, psNotApplicable);
        EXPECT_EQ(grid.cell(4, column).hint, "NA");
    }
    EXPECT_EQ(grid.cell(2, 1).replyMs, 7u);
    // 24 resets, then per tested cell its start and its outcome.
    EXPECT_EQ(t.seen.cells.size(), 24u + 2 * 9);
    EXPECT_EQ(t.seen.sweeps, (std::vector<bool>{true, false}));
    ASSERT_EQ(t.seen.alerts.size(), 1u);
    EXPECT_TRUE(t.seen.alerts[0].warns);
    EXPECT_FALSE(t.seen.alerts[0].balloon) << "a manual pass does not warn by default";
    EXPECT_TRUE(t.seen.alerts[0].error);
    EXPECT_EQ(t.seen.alerts[0].text, "The following hosts have failed\r\nkestrel-pc");
    EXPECT_EQ(t.seen.passes, 1);
    EXPECT_FALSE(t.session.testing());
    EXPECT_FALSE(t.session.manual());
    EXPECT_TRUE(t.session.outcome().reported());
}

// Each worker gets the preferences as they stand when it starts, brought into their ranges.
TEST(PassSession, WorkersGetThePreferencesInRange)
{
    SessionUnderTest t;
    Preferences typed;
    typed.pingSize = -5;
    typed.timeOutMs = 999999999;
    typed.ttl = 64;
    t.session.setPreferences(typed);
    t.session.runTimed();
    ASSERT_EQ(t.workers.started().size(), 9u);
    for (const WorkerInputs& in : t.workers.started()) {
        EXPECT_EQ(in.size, 1);
        EXPECT_EQ(in.timeout, 99999);
        EXPECT_EQ(in.ttl, 64);
    }
}

TEST(PassSession, ATimerPassDuringAPassIsDropped)
{
    SessionUnderTest t;
    t.workers.duringPass([&] { t.session.runTimed(); });
    t.session.runManual();
    EXPECT_EQ(t.workers.started().size(), 9u);
    EXPECT_EQ(t.seen.alerts.size(), 1u);
}

TEST(PassSession, CloseDuringAPassQuitsTheWorkersAndSkipsTheEvaluation)
{
    SessionUnderTest t;
    t.workers.waitForQuit = true;
    t.workers.duringPass([&] { t.session.close(); }, 0, 3);
    t.session.runManual();
    EXPECT_TRUE(t.session.closing());
    EXPECT_TRUE(t.session.workers().empty());
    EXPECT_TRUE(t.seen.alerts.empty());
    EXPECT_FALSE(t.session.diagnosisPending()) << "no diagnosis for a pass the close ended";
}

// The alert state is the session's: bad passes in a row, then the end of the warning.
TEST(PassSession, AlertsFollowTheRulesAcrossPasses)
{
    SessionUnderTest t;
    Preferences p;
    p.warnAfterPasses = 2;
    p.tellRecovery = true;
    t.session.setPreferences(p);
    scriptFailures(t.workers);
    t.session.runTimed();
    t.session.runTimed();
    t.workers.outcomes.clear();
    t.session.runTimed();
    ASSERT_EQ(t.seen.alerts.size(), 3u);
    EXPECT_FALSE(t.seen.alerts[0].warns);
    EXPECT_TRUE(t.seen.alerts[1].warns);
    EXPECT_TRUE(t.seen.alerts[1].balloon);
    EXPECT_TRUE(t.seen.alerts[2].recovered);
}

// The pass goes into the history with its diagnosis, in the kind the caller named.
TEST(PassSession, HistoryKeepsThePassWithItsDiagnosis)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    {
        SessionUnderTest t;
        scriptFailures(t.workers);
        t.session.keepHistory(path);
        t.session.runManual(history::PassKind::Check);
        ASSERT_TRUE(t.awaitDiagnosis());
        ASSERT_TRUE(t.session.lastDiagnosis());
        t.session.flushHistory();
        auto store = history::HistoryStore::Open(path);
        ASSERT_TRUE(store.ok()) << store.error;
        auto passes = store.value->passes(0);
        ASSERT_TRUE(passes.ok());
        ASSERT_EQ(passes.value.size(), 1u);
        EXPECT_EQ(passes.value[0].kind, history::PassKind::Check);
        EXPECT_EQ(passes.value[0].verdict, t.session.lastDiagnosis()->verdict);
        EXPECT_EQ(passes.value[0].cells[6].state, history::CellState::Failed);
        EXPECT_EQ(passes.value[0].cells[3].rttMs, 7.0);
    }
}
