// The alert preferences acting on the window's passes: the tray, the balloons and the restore
// over a sequence of passes, and what the tray and the balloon say of slow replies.

#include "tests/threads/qt_test_app.h"

#include "tests/support/fake_clock.h"
#include "tests/testpass/pass_fixture.h"
#include "tests/testpass/scripted_workers.h"
#include "ui/controls/about_box.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QCheckBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cctype>

using namespace nk_test;

namespace {

// Rows 1 to 3 are tested: loop-back, the local address and the host name.
const std::array<QString, 9> Fields = {"", "", "10.0.0.2", "kestrel-pc", "", "", "", "", ""};

// o: every request replies in 3 ms; f: the host name's three fail; s: one reply of the local
// address takes 900 ms; b: both. Upper case: the user starts the pass.
void script(ScriptedWorkers& workers, char kind)
{
    workers.outcomes.clear();
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column)
            workers.outcomes[std::to_string(row * 10 + column)] = Replied(3);
    if (kind == 'f' || kind == 'b')
        for (const char* cell : {"31", "32", "33"})
            workers.outcomes[cell] = {psFailed, "Cannot Ping Host"};
    if (kind == 's' || kind == 'b')
        workers.outcomes["22"] = Replied(900);
}

struct Prefs {
    int warnAfter = 1;
    int slowMs = 0; // 0: off
    bool recovery = false;
};

void apply(nk_test::TestWindow& w, const Prefs& p)
{
    w.spinWarnAfter->setValue(p.warnAfter);
    w.chkWarnSlowReply->setChecked(p.slowMs > 0);
    if (p.slowMs > 0)
        w.spinSlowReplyMs->setValue(p.slowMs);
    w.chkTellRecovery->setChecked(p.recovery);
}

// One letter per pass: A red tray and the alert balloon, w red tray only, R idle tray and the
// recovery balloon, . idle tray and no balloon.
std::string run(nk_test::TestWindow& w, ScriptedWorkers& workers, const std::string& passes)
{
    std::string seen;
    for (char c : passes) {
        script(workers, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        const int balloons = w.CoolTrayIcon1->balloonsShown();
        if (std::isupper(static_cast<unsigned char>(c)))
            w.actTestExecute();
        else
            w.timTestyTimer();
        const bool red = w.CoolTrayIcon1->iconIndex() == 2;
        const bool balloon = w.CoolTrayIcon1->balloonsShown() > balloons;
        const QString title = w.CoolTrayIcon1->lastBalloon().title;
        if (balloon && title == "Netkestrel - Recovered")
            seen += red ? '?' : 'R';
        else if (balloon)
            seen += red && title == "Netkestrel - Alert" ? 'A' : '?';
        else
            seen += red ? 'w' : '.';
    }
    return seen;
}

struct SequenceCase {
    const char* name;
    Prefs prefs;
    const char* passes;
    const char* expected;
};

// A window with the alert preferences set, and workers that follow the script.
struct AlertWindow {
    explicit AlertWindow(const Prefs& prefs) { apply(*w, prefs); }
    std::string passes(const std::string& letters) { return run(*w, workers, letters); }

    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    std::unique_ptr<nk_test::TestWindow> w = MakeWindow(Fields);
};

class AlertSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AlertSequence, TrayAndBalloonsFollowTheRules)
{
    const SequenceCase& c = GetParam();
    AlertWindow window(c.prefs);
    EXPECT_EQ(window.passes(c.passes), c.expected) << c.passes;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, AlertSequence,
    ::testing::Values(SequenceCase{"Defaults", {}, "fofFbO", "A.AwA."},
                      SequenceCase{"DefaultsIgnoreSlowReplies", {}, "sso", "..."},
                      SequenceCase{"ThreeInARow", {3, 0, false}, "ffffo", "..AA."},
                      SequenceCase{"RecoveryAfterTheWarning", {2, 0, true}, "foffoo", "...AR."},
                      SequenceCase{"SlowReplies", {1, 500, true}, "sbso", "AAAR"},
                      SequenceCase{"SlowerThanTheReplies", {1, 1000, true}, "sso", "..."},
                      SequenceCase{"ManualPassesCount", {2, 0, false}, "FFf", ".wA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlertSequence, SlowRepliesAreNamedAfterTheFailedHosts)
{
    AlertWindow window({1, 500, false});
    nk_test::TestWindow* w = window.w.get();

    window.passes("s");
    const QString slow = "The following hosts took longer than 500 ms to reply\r\n10.0.0.2";
    EXPECT_EQ(w->CoolTrayIcon1->hint(), slow);
    EXPECT_EQ(w->CoolTrayIcon1->lastBalloon().text, slow);
    EXPECT_EQ(w->CoolTrayIcon1->lastBalloon().icon, TrayIcon::BalloonIcon::Warning);

    window.passes("b");
    const QString both = "The following hosts have failed\r\nkestrel-pc\r\n" + slow;
    EXPECT_EQ(w->CoolTrayIcon1->hint(), both);
    EXPECT_EQ(w->CoolTrayIcon1->lastBalloon().text, both);
    EXPECT_EQ(w->CoolTrayIcon1->lastBalloon().icon, TrayIcon::BalloonIcon::Error);
}

TEST(AlertSequence, RecoveryBalloonAndTheWindowLeftWhereItIs)
{
    AlertWindow window({2, 0, true});
    nk_test::TestWindow* w = window.w.get();
    w->chkRestoreOnWarn->setChecked(true);
    w->PageControl1->setCurrentWidget(w->tsPreferences);

    window.passes("f");
    EXPECT_FALSE(w->isVisible()) << "restored before the warning";
    window.passes("f");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMainApp);

    w->hide();
    window.passes("o");
    const TrayIcon::Balloon& b = w->CoolTrayIcon1->lastBalloon();
    EXPECT_EQ(b.title, "Netkestrel - Recovered");
    EXPECT_EQ(b.text, "The connection works again");
    EXPECT_EQ(b.icon, TrayIcon::BalloonIcon::Info);
    EXPECT_FALSE(w->isVisible()) << "a recovery does not bring the window back";
    EXPECT_EQ(w->CoolTrayIcon1->hint(), w->LMDAboutDlg1->Appname() + "\r\n" + w->LMDAboutDlg1->Version());
}

} // namespace
