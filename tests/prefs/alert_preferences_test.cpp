// The alert preferences below the designed page: their texts and first values, their place, their
// storage after the 23 values before them, and an older file without them.

#include "tests/support/test_window.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/recording_dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using namespace nk_test;

namespace {

// The 23 names stored ahead of the alert values, in storing order. Two of them carry a screen
// size, written here as 1024x768, so a test has to rewrite the real size to this one before it
// compares.
const std::vector<std::string> SpecifiedOrder = {
    "FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(1024x768)", "MinMaxPos",
    "NormPos(1024x768)", "NormPos", "Visible", "chkPopulateAtStart_Checked", "chkStartMinimised_Checked",
    "chkToTray_Checked", "chkTestAfterPop_Checked", "edTarget_Text", "spinSize_Value", "spinTimeOut_Value",
    "spinTTL_Value", "chkTimedTesting_Checked", "spinWarnSensitivity_Value", "chkWarnOnManual_Checked",
    "spinTestSpeed_Value", "chkRestoreOnWarn_Checked", "chkStartAtLogin_Checked",
};

// Gives a test its own configuration folder and a window on top of it. The member order matters:
// home_ is built from dir_'s path, and because members die in reverse order, window goes while the
// dialogs, the configuration home and the folder are still there.
class AlertPreferencesTest : public testing::Test {
protected:
    void SetUp() override { window = newWindow(); }

    static std::unique_ptr<nk_test::TestWindow> newWindow()
    {
        auto w = std::make_unique<nk_test::TestWindow>();
        // With null receiver and slot this cuts all connections of the timer's timeout, so an
        // expiring timer starts nothing while a test is looking at the controls.
        QObject::disconnect(w->timTesty, &QTimer::timeout, nullptr, nullptr);
        return w;
    }

    // The line as a user reads it: the caption, the field's text, the words after it.
    static QString sentence(const QWidget* before, const SpinEdit* spin, const QLabel* after)
    {
        // The words before the field belong either to a check box or to a plain label. Whatever is
        // not a button is cast to QLabel unchecked, so a caller must pass one of the two. A label
        // "Warn after", a field "1" and a tail "failing tests in a row" give "Warn after 1 failing
        // tests in a row".
        const auto* box = qobject_cast<const QAbstractButton*>(before);
        const QString head = box ? box->text() : static_cast<const QLabel*>(before)->text();
        return head + ' ' + spin->text() + ' ' + after->text();
    }

    std::vector<std::string> storedNames() const
    {
        // Keeps the order in which the registry returns the values, which is what the order tests
        // compare. A key that does not exist gives an empty list. value_or() returns the list by
        // value, so it lives as long as the loop over it.
        std::vector<std::string> names;
        for (const auto& [name, value] : Registry::real().readKey(key).value_or(RegValues{}))
            names.push_back(name);
        return names;
    }

    TempDir dir_;
    ScopedConfigHome home_{dir_.path()};
    RecordingDialogs dialogs_;
    std::unique_ptr<nk_test::TestWindow> window;
    const std::string key = "Software\\prefs_tests\\TfrmMain";
};

} // namespace

TEST_F(AlertPreferencesTest, TextsRangesAndFirstValues)
{
    // Runs the restore without showing the window. Nothing is stored in the fresh folder yet, so
    // the controls must keep their first values.
    window->FormStorage1->onShow();
    nk_test::TestWindow& w = *window;
    EXPECT_EQ(sentence(w.lblWarnAfter, w.spinWarnAfter, w.lblWarnAfterTail), "Warn after 1 failing tests in a row");
    EXPECT_EQ(sentence(w.chkWarnSlowReply, w.spinSlowReplyMs, w.lblSlowReplyMs),
              "Warn when a reply takes longer than 1000 ms");
    EXPECT_EQ(w.chkTellRecovery->text(), "Tell me when it works again");
    EXPECT_FALSE(w.chkWarnSlowReply->isChecked());
    EXPECT_FALSE(w.spinSlowReplyMs->isEnabled()) << "off: the bound is not used";
    EXPECT_FALSE(w.chkTellRecovery->isChecked());
    EXPECT_EQ(w.spinWarnAfter->minValue(), 1);
    EXPECT_EQ(w.spinWarnAfter->maxValue(), 10);
    EXPECT_EQ(w.spinSlowReplyMs->minValue(), 1);
    EXPECT_EQ(w.spinSlowReplyMs->maxValue(), 99999);
    EXPECT_EQ(w.spinSlowReplyMs->maxLength(), 5);

    // A click goes the way of the user's own: it toggles the box and must free the field beside
    // it.
    w.chkWarnSlowReply->click();
    EXPECT_TRUE(w.spinSlowReplyMs->isEnabled());
}

// Where the program shows the page: filling the window, as at every start.
TEST_F(AlertPreferencesTest, StandBelowEverythingElseInsideThePage)
{
    window->BootMeUp();
    window->show();
    // Widgets on a tab page that is not current report isVisible() as false, so without this step
    // the overlap check below would pass over them.
    window->PageControl1->setCurrentWidget(window->tsPreferences);
    const QWidget* page = window->tsPreferences;
    const QList<QWidget*> alerts = {window->Bevel3,           window->lblWarnAfter,     window->spinWarnAfter,
                                    window->lblWarnAfterTail, window->chkWarnSlowReply, window->spinSlowReplyMs,
                                    window->lblSlowReplyMs,   window->chkTellRecovery,  window->lblCheckAddress,
                                    window->edCheckAddress};
    // The lower edge of whichever of the two reaches further down. QRect::bottom() is the last row
    // inside the rectangle, so a top greater than it shares no row with either control.
    const int lowestOther = std::max(window->btnDefaults->geometry().bottom(),
                                     page->findChild<QCheckBox*>("chkStartAtLogin")->geometry().bottom());
    for (const QWidget* a : alerts) {
        const std::string name = a->objectName().toStdString();
        EXPECT_TRUE(page->rect().contains(a->geometry())) << name << " cut off by the page";
        EXPECT_GT(a->geometry().top(), lowestOther) << name;
        // Direct children alone, because their geometry is in the page's coordinates, like that of
        // the alert controls. Widgets nested deeper count from their own parent and could not be
        // compared.
        for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != a && other->isVisible()) {
                EXPECT_FALSE(other->geometry().intersects(a->geometry()))
                    << name << " over " << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(AlertPreferencesTest, StoredAfterTheOthersAndRestored)
{
    // Showing the window brings the restore, and the storage saves nothing before it has restored
    // once. The values therefore have to be set after this line, or the restore could replace
    // them.
    window->show();
    window->spinWarnAfter->setValue(4);
    window->chkWarnSlowReply->setChecked(true);
    window->spinSlowReplyMs->setValue(250);
    window->chkTellRecovery->setChecked(true);
    window->close();
    // The first window is gone before the registry is read and before a second one is made, so two
    // windows are not alive together.
    window.reset();

    const RegValues values = Registry::real().readKey(key).value_or(RegValues{});
    std::vector<std::string> expected = SpecifiedOrder;
    // The four alert preferences and the check address follow the 23 names, which makes 28 in all.
    expected.insert(expected.end(), {"spinWarnAfter_Value", "chkWarnSlowReply_Checked", "spinSlowReplyMs_Value",
                                     "chkTellRecovery_Checked", "edCheckAddress_Text"});
    // On a 1920x1080 screen "NormPos(1920x1080)" becomes "NormPos(1024x768)" below, while the
    // plain "NormPos" has no bracket and stays as it is.
    std::vector<std::string> names = storedNames();
    // The screen's size names two of the values; only their place matters here.
    for (std::string& n : names)
        if (n.find('(') != std::string::npos)
            n = n.substr(0, n.find('(')) + "(1024x768)";
    // Comparing the whole lists catches a missing name, an extra one and a changed order alike.
    EXPECT_EQ(names, expected);
    // Numbers are stored as decimal text and ticks as the word "True", all of them text values.
    EXPECT_EQ(*FindRegValue(values, "spinWarnAfter_Value"), RegValue::text("4"));
    EXPECT_EQ(*FindRegValue(values, "chkWarnSlowReply_Checked"), RegValue::text("True"));
    EXPECT_EQ(*FindRegValue(values, "spinSlowReplyMs_Value"), RegValue::text("250"));
    EXPECT_EQ(*FindRegValue(values, "chkTellRecovery_Checked"), RegValue::text("True"));

    // A new window starts from the first values 1, off, 1000 and off, so what it shows after
    // show() has come from the registry.
    window = newWindow();
    window->show();
    EXPECT_EQ(window->spinWarnAfter->text(), "4");
    EXPECT_TRUE(window->chkWarnSlowReply->isChecked());
    // The field has to follow a box ticked by the restore, not just one ticked by a click.
    EXPECT_TRUE(window->spinSlowReplyMs->isEnabled());
    EXPECT_EQ(window->spinSlowReplyMs->text(), "250");
    EXPECT_TRUE(window->chkTellRecovery->isChecked());
}

// The diagnosis's connectivity-check address: empty at first and after "Use Defaults", stored
// last and restored as typed.
TEST_F(AlertPreferencesTest, TheCheckAddressIsStoredLastAndRestored)
{
    EXPECT_EQ(window->edCheckAddress->text(), "");
    window->show();
    window->edCheckAddress->setText("http://check.lab/generate_204");
    window->close();
    window.reset();
    const RegValues values = Registry::real().readKey(key).value_or(RegValues{});
    // back() is the last name under the key, so a preference stored after the address would fail
    // here.
    EXPECT_EQ(storedNames().back(), "edCheckAddress_Text");
    EXPECT_EQ(*FindRegValue(values, "edCheckAddress_Text"), RegValue::text("http://check.lab/generate_204"));
    window = newWindow();
    window->show();
    EXPECT_EQ(window->edCheckAddress->text(), "http://check.lab/generate_204");
    window->btnDefaults->click();
    EXPECT_EQ(window->edCheckAddress->text(), "");
}

// A file saved before these preferences existed keeps its values and gives the new ones their
// defaults; values out of range or no number are brought into range or ignored.
TEST_F(AlertPreferencesTest, AnOlderFileGivesTheDefaults)
{
    // What an older file additionally holds, and what the controls must then show. With a range of
    // 1 to 10, "0" becomes "1" and "11" becomes "10"; "123456" is cut to the upper bound 99999.
    // "x" is no number and leaves the first value 1. "maybe" leaves the box off, while "true"
    // ticks it, since case does not count.
    const struct {
        RegValues extra;
        const char* warnAfter;
        bool slow;
        const char* slowMs;
        bool recovery;
    } cases[] = {
        {{}, "1", false, "1000", false},
        {{{"spinWarnAfter_Value", RegValue::text("0")}, {"spinSlowReplyMs_Value", RegValue::text("123456")}},
         "1", false, "99999", false},
        {{{"spinWarnAfter_Value", RegValue::text("11")}, {"chkWarnSlowReply_Checked", RegValue::text("maybe")},
          {"chkTellRecovery_Checked", RegValue::text("true")}},
         "10", false, "1000", true},
        {{{"spinWarnAfter_Value", RegValue::text("x")}, {"chkWarnSlowReply_Checked", RegValue::text("True")},
          {"spinSlowReplyMs_Value", RegValue::text("75")}},
         "1", true, "75", false},
    };
    window.reset(); // the configuration snapshot is the program's one: one window at a time
    for (const auto& c : cases) {
        // A fresh folder per case, so values written for one case cannot be found by the next. The
        // window made further down is destroyed before the folder.
        TempDir dir;
        ScopedConfigHome home(dir.path());
        // Stands for the older file: a few earlier preferences and no alert value. The size of 64
        // and the ticked box differ from the first values, so the checks can tell that they were
        // really restored.
        RegValues old = {{"FormVersion", RegValue::text("0")},
                         {"spinSize_Value", RegValue::text("64")},
                         {"chkRestoreOnWarn_Checked", RegValue::text("True")},
                         {"chkStartAtLogin_Checked", RegValue::text("False")}};
        old.insert(old.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(Registry::real().writeValues(key, old).code, NO_ERROR);

        auto w = newWindow();
        w->FormStorage1->onShow();
        // Names the case in a failure message by its first additional value; the first case has
        // none, and front() must not be called on an empty list.
        const std::string label = c.extra.empty() ? "no alert values" : c.extra.front().first;
        EXPECT_EQ(w->spinSize->text(), "64") << label;
        EXPECT_TRUE(w->chkRestoreOnWarn->isChecked()) << label;
        EXPECT_EQ(w->spinWarnAfter->text(), c.warnAfter) << label;
        EXPECT_EQ(w->chkWarnSlowReply->isChecked(), c.slow) << label;
        // Enabled exactly when the box is ticked, also where the stored text for the box was
        // absent or not understood.
        EXPECT_EQ(w->spinSlowReplyMs->isEnabled(), c.slow) << label;
        EXPECT_EQ(w->spinSlowReplyMs->text(), c.slowMs) << label;
        EXPECT_EQ(w->chkTellRecovery->isChecked(), c.recovery) << label;
    }
}

TEST_F(AlertPreferencesTest, UseDefaultsSetsThemToo)
{
    window->FormStorage1->onShow();
    // All four are moved off their defaults first (7 for 1, on for off, 40 for 1000, on for off),
    // so one that the button forgets shows up below.
    window->spinWarnAfter->setValue(7);
    window->chkWarnSlowReply->setChecked(true);
    window->spinSlowReplyMs->setValue(40);
    window->chkTellRecovery->setChecked(true);
    QTest::mouseClick(window->btnDefaults, Qt::LeftButton);
    EXPECT_EQ(window->spinWarnAfter->text(), "1");
    EXPECT_FALSE(window->chkWarnSlowReply->isChecked());
    EXPECT_EQ(window->spinSlowReplyMs->text(), "1000");
    EXPECT_FALSE(window->chkTellRecovery->isChecked());
}
