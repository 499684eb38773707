/*
 * Drives the preferences of a main window that each test builds afresh over an empty temporary
 * config folder, so first-start values and the hive never come from the user's own. The tests go
 * through the widgets: a text change reaches the timer's interval, a click on the defaults button
 * reaches every field, and a close writes the hive that the next window reads back. A test that
 * needs the stored or first-start values calls FormStorage1's onShow() or shows the window before
 * it reads or changes fields. Dialogs go to a recorder, so a failure cannot wait for an answer.
 */
#include "tests/support/test_window.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/recording_dialogs.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace platform;
using namespace nk_test;

namespace {

// The window is never booted, so no activation can populate or test from this machine's network.
class MainPreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<nk_test::TestWindow>();
        // A tick would start a test pass: these tests watch the timer, never let it run one.
        QObject::disconnect(window->timTesty, &QTimer::timeout, nullptr, nullptr);
    }

    // Goes through the editor's key handling, unlike setText(), so the key filter and the length
    // limit apply and the text changes once for each accepted key.
    void type(SpinEdit* spin, const QString& text)
    {
        // Without the emptying, the keys would add to the old text: "5" typed into "60" would not
        // leave "5".
        spin->setText({});
        QTest::keyClicks(spin->editor(), text);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // window, whose destruction can still save, goes while the config folder and the dialog
    // recorder are in place.
    TempDir dir_;
    ScopedConfigHome home_{dir_.path()};
    RecordingDialogs dialogs_;
    std::unique_ptr<nk_test::TestWindow> window;
};

// The numeric fields' texts, then the boxes ticked "1" or not "0", in the table's order.
QStringList preferences(const nk_test::TestWindow& w)
{
    // Twelve entries, the five numbers first and then the seven boxes. The target's text is not
    // among them, so tests check edTarget on their own.
    QStringList p;
    for (const SpinEdit* s : {w.spinSize, w.spinTimeOut, w.spinTTL, w.spinTestSpeed, w.spinWarnSensitivity})
        p << s->text();
    for (const QCheckBox* c : {w.chkToTray, w.chkStartMinimised, w.chkPopulateAtStart, w.chkTestAfterPop,
                               w.chkTimedTesting, w.chkWarnOnManual, w.chkRestoreOnWarn})
        p << (c->isChecked() ? "1" : "0");
    return p;
}

} // namespace

TEST_F(MainPreferencesTest, FirstStartValues)
{
    // Loads as a first show would, but puts no window on the screen. The folder holds no hive yet,
    // so what appears are the defaults, with chkToTray the one ticked box.
    window->FormStorage1->onShow();
    EXPECT_EQ(preferences(*window), (QStringList{"32", "5000", "150", "60", "3", "1", "0", "0", "0", "0", "0", "0"}));
    EXPECT_TRUE(window->edTarget->text().isEmpty());
}

TEST_F(MainPreferencesTest, SpinFixGivesTheMinimumForNoNumberAndNeverClamps)
{
    // A pointer to member picks the field, since each test has a new window. The minimum comes
    // from the field: empty text gives 1 for spinSize but 10 for spinTestSpeed. A readable number
    // stays even outside the range, as "5" does in spinTestSpeed.
    const struct {
        SpinEdit* nk_test::TestWindow::*field;
        const char* text;
        int fixed;
    } cases[] = {
        {&nk_test::TestWindow::spinSize, "", 1},          {&nk_test::TestWindow::spinTestSpeed, "", 10},
        {&nk_test::TestWindow::spinTestSpeed, "5", 5},    {&nk_test::TestWindow::spinTimeOut, "abc", 1},
        {&nk_test::TestWindow::spinTTL, "-7", -7},        {&nk_test::TestWindow::spinTTL, "+9", 9},
        {&nk_test::TestWindow::spinTimeOut, "99999", 99999}, {&nk_test::TestWindow::spinSize, "-", 1},
    };
    for (const auto& c : cases) {
        SpinEdit* spin = (*window).*c.field;
        spin->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(window->spinFix(spin), c.fixed) << spin->objectName().toStdString() << " \"" << c.text << '"';
    }
}

// Each keystroke sets the interval, kept within 10 to 600 seconds: "1" on the way to "120" never
// makes the timer tick every second, nor an empty or sign-only text every pass of the loop.
TEST_F(MainPreferencesTest, TestSpeedSetsTheIntervalInRangeAtEveryKeystroke)
{
    // The expected interval is the typed number held within 10 to 600, times 1000: "12" gives
    // 12000, "5" rises to 10000 and "999" falls to 600000. The field's own text is not corrected
    // at this stage.
    const struct {
        const char* typed;
        int intervalMs;
    } cases[] = {{"1", 10000}, {"12", 12000}, {"120", 120000}, {"5", 10000}, {"0", 10000},
                 {"-5", 10000}, {"-", 10000}, {"999", 600000}, {"600", 600000}};
    for (const auto& c : cases) {
        type(window->spinTestSpeed, QString::fromLatin1(c.typed));
        EXPECT_EQ(window->timTesty->interval(), c.intervalMs) << c.typed;
    }
    // The last case left the interval at 600000, so 10000 here proves that emptying the field sets
    // it too.
    window->spinTestSpeed->setText({});
    EXPECT_EQ(window->timTesty->interval(), 10000) << "empty";
}

TEST_F(MainPreferencesTest, TypingLeavesARunningTimerRunningAndLeavingTheFieldCorrectsIt)
{
    window->timTesty->start(60000);
    window->spinTestSpeed->setFocus();
    type(window->spinTestSpeed, "5");
    EXPECT_TRUE(window->timTesty->isActive()) << "the field does not switch the timer";
    // The window is never shown, so the event is sent to the editor by hand. The reason must be
    // one such as Tab, because a switch to another window leaves the text as typed.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(window->spinTestSpeed->editor(), &leave);
    EXPECT_EQ(window->spinTestSpeed->text(), "10");
    EXPECT_EQ(window->timTesty->interval(), 10000);
    window->timTesty->stop();
}

TEST_F(MainPreferencesTest, UseDefaultsSetsThemInOrderAndWritesNothing)
{
    nk_test::TestWindow& w = *window;
    w.FormStorage1->onShow();
    const std::string hive = CurrentUserHivePath();
    const std::string before = ReadFileBytes(hive);
    // Every value set here, and the two boxes left unticked, differ from what the button sets.
    // Signals come only on a real change, so a value already at its default would be absent from
    // the recorded order.
    w.spinSize->setValue(64);
    w.spinTimeOut->setValue(100);
    w.spinTTL->setValue(1);
    w.spinTestSpeed->setValue(300);
    w.spinWarnSensitivity->setValue(1);
    w.chkToTray->setChecked(false);
    w.chkStartMinimised->setChecked(true);
    w.chkTestAfterPop->setChecked(true);
    w.chkTimedTesting->setChecked(true);
    w.chkWarnOnManual->setChecked(true);
    w.edTarget->setText("srv.lab");
    // Started at 300000 so that both results show: the button brings the interval to 60000 and
    // leaves the timer running, although it unticks chkTimedTesting.
    w.timTesty->start(300000);
    // The later check that minimizeToTray() is true proves the handler ran only if it is false
    // beforehand.
    ASSERT_FALSE(w.CoolTrayIcon1->minimizeToTray());

    // The recorders are connected after the setup above, so the list holds the button's changes
    // alone.
    QStringList order;
    for (QObject* o : std::initializer_list<QObject*>{w.spinSize, w.spinTimeOut, w.spinTTL, w.spinTestSpeed,
                                                      w.spinWarnSensitivity})
        QObject::connect(static_cast<SpinEdit*>(o), &SpinEdit::changed, o, [&order, o] { order << o->objectName(); });
    for (QCheckBox* c : {w.chkToTray, w.chkStartMinimised, w.chkPopulateAtStart, w.chkTestAfterPop, w.chkTimedTesting,
                         w.chkWarnOnManual, w.chkRestoreOnWarn})
        QObject::connect(c, &QCheckBox::toggled, c, [&order, c] { order << c->objectName(); });

    QTest::mouseClick(w.btnDefaults, Qt::LeftButton);

    EXPECT_EQ(order, (QStringList{"spinSize", "spinTimeOut", "spinTTL", "chkToTray", "chkStartMinimised",
                                  "chkPopulateAtStart", "chkTestAfterPop", "chkTimedTesting", "spinTestSpeed",
                                  "chkWarnOnManual", "spinWarnSensitivity", "chkRestoreOnWarn"}));
    // These are not quite the first-start values: the button also ticks chkPopulateAtStart and
    // chkRestoreOnWarn, which start unticked.
    EXPECT_EQ(preferences(w), (QStringList{"32", "5000", "150", "60", "3", "1", "0", "1", "0", "0", "0", "1"}));
    EXPECT_EQ(w.edTarget->text(), "srv.lab");
    EXPECT_TRUE(w.CoolTrayIcon1->minimizeToTray()) << "the changed box's handler ran";
    EXPECT_EQ(w.timTesty->interval(), 60000);
    EXPECT_TRUE(w.timTesty->isActive());
    EXPECT_EQ(ReadFileBytes(hive), before) << "nothing is written before the close";
    w.timTesty->stop();
}

TEST_F(MainPreferencesTest, PreferencesAndPlaceSurviveARestart)
{
    // Read now, because the storage object belongs to the window and the key is still needed after
    // the window is gone.
    const std::string key = window->FormStorage1->formKeyPath();
    EXPECT_EQ(key, "Software\\prefs_tests\\TfrmMain");
    window->show();
    window->spinSize->setValue(1024);
    window->spinTestSpeed->setValue(120);
    window->chkRestoreOnWarn->setChecked(true);
    window->edTarget->setText("gw.lab");
    window->move(60, 70);
    window->resize(700, 560);
    window->close();
    // The first window must be gone before the second is built, so that the values can reach it
    // only through the hive.
    window.reset();

    const auto values = Registry::real().readKey(key);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->size(), 28u)
        << "the 22 specified values, the start at log-in, the alerts and the connectivity check";
    EXPECT_EQ(*FindRegValue(*values, "Visible"), RegValue::text("0"));
    EXPECT_TRUE(ReadFileBytes(CurrentUserHivePath()).starts_with("REGEDIT4\n"));

    window = std::make_unique<nk_test::TestWindow>();
    // SetUp() silenced the first window's timer only; this is a new one.
    QObject::disconnect(window->timTesty, &QTimer::timeout, nullptr, nullptr);
    window->show();
    EXPECT_EQ(window->spinSize->text(), "1024");
    EXPECT_EQ(window->spinTestSpeed->text(), "120");
    // The restored text must reach the timer as typed text does: 120 seconds give 120000.
    EXPECT_EQ(window->timTesty->interval(), 120000);
    EXPECT_TRUE(window->chkRestoreOnWarn->isChecked());
    EXPECT_EQ(window->edTarget->text(), "gw.lab");
    EXPECT_EQ(QRect(window->pos(), window->size()), QRect(60, 70, 700, 560));
    EXPECT_TRUE(dialogs_.exceptions.isEmpty()) << dialogs_.exceptions.join('\n').toStdString();
}
