#include "tests/threads/qt_test_app.h"
#include "session/pass_session.h"

#include "platform/core/message_pump.h"
#include "platform/threads/thread.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_icmp_module.h"
#include "tests/support/fake_winsock.h"
#include "tests/testpass/pass_fixture.h"
#include "tests/testpass/scripted_workers.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace nk_test;

namespace {

const std::array<QString, 9> TwoRows = {"", "", "10.0.0.2", "", "", "", "", "", ""};

void settle(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        platform::WaitForMessages(10);
}

} // namespace

TEST(PassEvents, TimerTickDuringAPassIsDropped)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    auto w = MakeWindow(TwoRows);
    workers.duringPass([&] { w->timTestyTimer(); });
    w->actTestExecute();
    settle(50);
    EXPECT_EQ(workers.started().size(), 6u) << "a tick during the pass started work";
    EXPECT_EQ(CellState(*w, 2, 3), psReplied);
}

// The reset at the start of a manual pass processes messages; a tick waiting there finds the
// pass under way and is dropped, not run as a pass inside it.
TEST(PassEvents, TimerTickDuringTheResetStartsNothing)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    auto w = MakeWindow(TwoRows);
    bool tickSawPass = false;
    QTimer::singleShot(0, w.get(), [&] {
        tickSawPass = w->session().testing();
        w->timTestyTimer();
    });
    w->actTestExecute();
    settle(50);
    EXPECT_TRUE(tickSawPass) << "the tick ran before the reset processed messages";
    EXPECT_EQ(workers.started().size(), 6u) << "a tick during the reset started a pass";
    EXPECT_FALSE(w->session().testing());
}

TEST(PassEvents, ControlsAreDisabledDuringAPassAndEnabledAfter)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    auto w = MakeWindow(TwoRows);
    bool disabledInside = false;
    workers.duringPass([&] {
        disabledInside = !w->edTarget->isEnabled() && !w->actPopulate->isEnabled() && !w->actTest->isEnabled()
                      && !w->actRelease->isEnabled() && !w->actRenew->isEnabled()
                      && w->CoolTrayIcon1->iconIndex() == 1 && w->session().testing();
    });
    w->actRelease->setEnabled(false); // an adapter without DHCP
    w->actTestExecute();
    EXPECT_TRUE(disabledInside);
    for (QAction* a : {w->actPopulate, w->actTest, w->actRelease, w->actRenew})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->edTarget->isEnabled());
}

// Choosing another adapter resets the grid during the pass: the pass goes on with the new
// targets and still ends with every cell final.
TEST(PassEvents, ResetDuringAPassGoesOnWithTheNewTargets)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    auto w = MakeWindow(TwoRows);
    workers.duringPass([&] {
        w->edLocalIP->setText("10.0.0.3");
        w->edGateway->setText("10.0.0.1");
        w->ResetPingFeedBack();
    });
    w->actTestExecute();
    std::set<std::string> hosts;
    for (const auto& s : workers.started())
        hosts.insert(s.host);
    EXPECT_TRUE(hosts.count("10.0.0.3") && hosts.count("10.0.0.1"));
    for (int row : {1, 2, 4})
        for (int column = 1; column <= 3; ++column)
            EXPECT_EQ(CellState(*w, row, column), psReplied) << row << column;
    EXPECT_FALSE(w->session().testing());
}

// Values typed and not yet corrected reach no request: each is kept within its field's range.
TEST(PassEvents, UncorrectedPreferencesAreKeptInRange)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    auto w = MakeWindow(TwoRows);
    w->spinSize->setText("-5");
    w->spinTimeOut->setText("0");
    w->spinTTL->setText("");
    w->actTestExecute();
    ASSERT_EQ(workers.started().size(), 6u);
    for (const WorkerInputs& in : workers.started()) {
        EXPECT_EQ(in.size, 1);
        EXPECT_EQ(in.timeout, 1);
        EXPECT_EQ(in.ttl, 1);
    }
    w->spinTimeOut->setText("999999999");
    w->actTestExecute();
    EXPECT_EQ(workers.started().back().timeout, 99999);
}

// Closing during a pass: workers get their quit message, the pass ends without evaluation,
// and the quitting workers' hand-offs put their cells back to waiting.
TEST(PassEvents, CloseDuringAPassQuitsTheWorkersAndSkipsTheEvaluation)
{
    TempConfigHome home;
    FakeClock clock;
    ScriptedWorkers workers;
    workers.waitForQuit = true;
    workers.quitDelayMs = 50; // the hand-offs come after the pass has ended
    auto w = MakeWindow({"", "", "10.0.0.2", "h", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"});
    w->show();
    std::vector<platform::DWORD> ids;
    workers.duringPass([&] {
        ids = w->session().workers();
        w->close();
    }, 0, 8);
    w->actTestExecute();
    EXPECT_TRUE(w->session().closing());
    EXPECT_TRUE(w->session().workers().empty());
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 1) << "a pass ended by the close is not evaluated";
    ASSERT_EQ(ids.size(), 8u);
    settle(100);
    EXPECT_EQ(workers.quitsReceived, 8);
    for (platform::DWORD id : ids)
        EXPECT_FALSE(platform::ThreadIsRunning(id));
    for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(CellState(*w, row, 1), psWaiting) << row;
        EXPECT_EQ(CellHint(*w, row, 1), "") << row;
        EXPECT_EQ(CellState(*w, row, 2), psWaiting) << row;
    }
    // Later passes start no worker and leave the tray as it is.
    w->timTestyTimer();
    EXPECT_EQ(workers.started().size(), 8u);
    EXPECT_EQ(CellState(*w, 1, 1), psPinging);
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 1);
}

// Without the ICMP module every request fails at once with the engine's text; the pass ends
// and warns like any other instead of restarting its cells until the window closes.
TEST(PassEvents, MissingIcmpModuleEndsThePassWithFailedCells)
{
    TempConfigHome home;
    FakeClock clock;
    FakeWinsock names({{"127.0.0.1", "127.0.0.1"}});
    FakeIcmpModule module([](platform::IPAddr, platform::WORD, platform::DWORD, platform::ICMP_ECHO_REPLY&) {
        return 0u;
    });
    module.missing = true;
    auto w = MakeWindow({});
    w->spinWarnSensitivity->setValue(3);
    w->timTestyTimer();
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(CellState(*w, 1, column), psFailed);
        EXPECT_EQ(CellHint(*w, 1, column), "Unable to register icmp.dll");
    }
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 2);
    EXPECT_EQ(w->CoolTrayIcon1->hint(), "The following hosts have failed\r\n127.0.0.1");
}

TEST(PassEvents, AutomaticButtonRunsAndStopsTheTimer)
{
    TempConfigHome home;
    auto w = MakeWindow({});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->timTesty->stop();
    QTest::mouseClick(w->sbAutomatic, Qt::LeftButton);
    EXPECT_TRUE(w->sbAutomatic->isChecked());
    EXPECT_TRUE(w->timTesty->isActive());
    QTest::mouseClick(w->sbAutomatic, Qt::LeftButton);
    EXPECT_FALSE(w->timTesty->isActive());
}

TEST(Delay, ProcessesMessagesEvenForZero)
{
    TempConfigHome home;
    FakeClock clock;
    auto w = MakeWindow({});
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    w->Delay(0);
    EXPECT_TRUE(ran);
}

// The tick count wraps at 2^32; the difference is taken modulo 2^32 as a signed number.
TEST(Delay, EndsAcrossTheWrapOfTheTickCount)
{
    TempConfigHome home;
    FakeClock clock(0xFFFFFFC0u, 40); // readings 0xFFFFFFC0, 0xFFFFFFE8, 0x10, 0x38 ...
    auto w = MakeWindow({});
    const int before = clock.readings;
    w->Delay(100);
    EXPECT_EQ(clock.readings - before, 4) << "the wrap was not taken as 40 ms";
}
