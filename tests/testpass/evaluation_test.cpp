/*
 * Runs single test passes on a window with scripted workers and checks what the end of a pass
 * makes of the failures: tray image, hint, balloon and restore. Because the scripted rows differ
 * in their number of failed cells, each sensitivity gives a different host list. The parameterized
 * test crosses the sensitivity with three switches; the other two cover a pass without failures
 * and sensitivities entered as raw text.
 */
#include "tests/threads/qt_test_app.h"
#include "session/pass_session.h"

#include "tests/support/fake_clock.h"
#include "tests/testpass/pass_fixture.h"
#include "tests/testpass/scripted_workers.h"
#include "ui/controls/about_box.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QCheckBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace nk_test;

namespace {

// Rows 1 to 3 are tested: row 1 fails once, row 2 twice, row 3 three times; rows 4 to 8 are
// not applicable.
const std::array<QString, 9> Fields = {"", "", "10.0.0.2", "kestrel-pc", "", "", "", "", ""};

// A key is the row times ten plus the column, so "32" is row 3, column 2. Cells without an entry
// reply.
void scriptFailures(ScriptedWorkers& workers)
{
    const ScriptedOutcome fail{psFailed, "Cannot Ping Host"};
    for (const char* cell : {"11", "21", "22", "31", "32", "33"})
        workers.outcomes[cell] = fail;
}

// The line break goes before each host, so an empty name still adds a line to the text.
QString failed(std::initializer_list<const char*> rows)
{
    QString text = "The following hosts have failed";
    for (const char* r : rows)
        text += QString("\r\n") + r;
    return text;
}

struct EvalCase {
    int sensitivity;
    bool manual;
    bool warnOnManual;
    bool restoreOnWarn;
};

class Evaluation : public ::testing::TestWithParam<EvalCase> {};

// A row is listed when its failed cells number at least the sensitivity: at 2, row 1 with its
// single failure drops out. At 0 no failure is needed, so the five rows that are not applicable
// are listed too, as empty lines.
QString expectedHosts(int sensitivity)
{
    switch (sensitivity) {
    case 0: return failed({"127.0.0.1", "10.0.0.2", "kestrel-pc", "", "", "", "", ""});
    case 1: return failed({"127.0.0.1", "10.0.0.2", "kestrel-pc"});
    case 2: return failed({"10.0.0.2", "kestrel-pc"});
    default: return failed({"kestrel-pc"});
    }
}

} // namespace

TEST_P(Evaluation, TrayBalloonAndRestoreFollowThePreferences)
{
    const EvalCase c = GetParam();
    // The window is made last and so destroyed first, while the workers, the clock and the home
    // still exist.
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    scriptFailures(workers);
    auto w = MakeWindow(Fields);
    w->spinWarnSensitivity->setValue(c.sensitivity);
    w->chkWarnOnManual->setChecked(c.warnOnManual);
    w->chkRestoreOnWarn->setChecked(c.restoreOnWarn);
    // Starting hidden and on the preferences page makes a restore show twice: in the visibility
    // and in the change of page.
    w->PageControl1->setCurrentWidget(w->tsPreferences);
    ASSERT_FALSE(w->isVisible());

    if (c.manual)
        w->actTestExecute();
    else
        w->timTestyTimer();

    const QString hosts = expectedHosts(c.sensitivity);
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 2);
    EXPECT_EQ(w->CoolTrayIcon1->hint(), hosts);
    EXPECT_FALSE(w->session().testing());
    EXPECT_FALSE(w->session().manual());
    // Three tested rows of three cells each; the rows that are not applicable start no worker.
    EXPECT_EQ(workers.started().size(), 9u);

    // Only the balloon and the restore depend on this; the tray image and the hint checked above
    // change after a manual pass as well.
    const bool warns = !c.manual || c.warnOnManual;
    const TrayIcon::Balloon& b = w->CoolTrayIcon1->lastBalloon();
    if (warns) {
        EXPECT_EQ(b.title, "Netkestrel - Alert");
        EXPECT_EQ(b.text, hosts);
        EXPECT_EQ(b.icon, TrayIcon::BalloonIcon::Error);
        EXPECT_EQ(b.timeoutSeconds, 60);
    } else {
        EXPECT_TRUE(b.title.isEmpty()) << "balloon shown for a manual pass";
    }
    const bool restores = warns && c.restoreOnWarn;
    EXPECT_EQ(w->isVisible(), restores);
    EXPECT_EQ(w->PageControl1->currentWidget(), restores ? w->tsMainApp : w->tsPreferences);
}

static std::vector<EvalCase> allEvalCases()
{
    std::vector<EvalCase> cases;
    for (int s = 0; s <= 3; ++s)
        for (bool manual : {false, true})
            for (bool warn : {false, true})
                for (bool restore : {false, true})
                    cases.push_back({s, manual, warn, restore});
    return cases;
}

// Each field goes into the name, which keeps the 32 names distinct, as GoogleTest requires: {2,
// true, false, true} becomes Sensitivity2ManualRestore.
INSTANTIATE_TEST_SUITE_P(Pass, Evaluation, ::testing::ValuesIn(allEvalCases()), [](const auto& info) {
    const EvalCase& c = info.param;
    return "Sensitivity" + std::to_string(c.sensitivity) + (c.manual ? "Manual" : "Automatic")
         + (c.warnOnManual ? "WarnOnManual" : "") + (c.restoreOnWarn ? "Restore" : "");
});

TEST(Evaluation, NoReportedRowGivesTheIdleImageAndTheAboutText)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers; // every request replies
    auto w = MakeWindow(Fields);
    w->spinWarnSensitivity->setValue(1);
    w->timTestyTimer();
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 0);
    EXPECT_EQ(w->CoolTrayIcon1->hint(), w->LMDAboutDlg1->Appname() + "\r\n" + w->LMDAboutDlg1->Version());
    EXPECT_TRUE(w->CoolTrayIcon1->lastBalloon().title.isEmpty());
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column) {
            EXPECT_EQ(CellState(*w, row, column), psReplied);
            EXPECT_EQ(CellHint(*w, row, column), "Replied in 0 msecs");
            EXPECT_EQ(CellColour(*w, row, column), QColor(0, 128, 0));
        }
}

// The sensitivity is read as it stands in the field, typed and not yet corrected: kept within 0
// to 3, an empty or sign-only text counting as the minimum.
TEST(Evaluation, TypedSensitivityIsKeptInRange)
{
    const struct {
        const char* text;
        int acts;
    } cases[] = {{"5", 3}, {"9", 3}, {"-2", 0}, {"", 0}, {"-", 0}, {"2", 2}};
    for (const auto& c : cases) {
        TempConfigHome home;
        FakeClock clock;
        ScriptedWorkers workers;
        scriptFailures(workers);
        auto w = MakeWindow(Fields);
        // Set as text, not through setValue, so the pass meets the raw entry: "9" has to act as 3
        // and leave only kestrel-pc in the hint.
        w->spinWarnSensitivity->setText(QString::fromLatin1(c.text));
        w->timTestyTimer();
        EXPECT_EQ(w->CoolTrayIcon1->hint(), expectedHosts(c.acts)) << '"' << c.text << '"';
        EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 2) << '"' << c.text << '"';
    }
}
