/*
 * Drives the main window through booting, its first activation, minimising and restoring, and
 * checks the widgets, the timer and the tray icon after each step. The tests work on the fixture's
 * window and read the messages that its dialogs object collected. For the start-up behaviour the
 * order matters: BootMeUp sets the booting state, and the next activation clears it and applies
 * the start settings. Activations are faked with signals, and settle() gives a minimise the extra
 * turns of the event loop it may need before the result is checked.
 */
#include "ui_fixture.h"
#include "session/pass_session.h"

#include "ui/controls/action_binding.h"
#include "ui/controls/tray_icon.h"

#include "platform/core/exception.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The activation notice is queued, as the platform posts it: deliver it and let it run.
void activateApplication()
{
    // Emitting the signal by hand leaves QGuiApplication::applicationState() as it was; only the
    // slots connected to the signal see a change. Going through Inactive first makes each call a
    // full step from inactive to active.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
}

void settle()
{
    // Handling one event can queue another, such as a hide that follows a minimise, so a single
    // round might stop halfway.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST_F(MainWindowTest, BootMeUpSetsHintRestoreCaptionAndBooting)
{
    EXPECT_FALSE(window->booting());
    EXPECT_TRUE(window->CoolTrayIcon1->hint().isEmpty());
    window->BootMeUp();
    EXPECT_TRUE(window->booting());
    EXPECT_EQ(window->CoolTrayIcon1->hint(), "netkestrel\r\nVersion 0.02.01");
    EXPECT_EQ(window->CoolTrayIcon1->toolTip(), "netkestrel\r\nVersion 0.02.01");
    EXPECT_EQ(window->actRestore->text(), "netkestrel");
    EXPECT_EQ(window->PageControl1->geometry(), window->rect());
}

TEST_F(MainWindowTest, PagesFillTheWindowButNeverShrinkBelowTheirMinimum)
{
    window->show();
    window->BootMeUp();
    window->resize(800, 600);
    EXPECT_EQ(window->PageControl1->geometry(), QRect(0, 0, 800, 600));
    window->resize(200, 300);
    // Both sides asked for are below the minimum, so the pages stay at 321 x 449 and reach past
    // the 200 x 300 window.
    EXPECT_EQ(window->PageControl1->size(), QSize(321, 449));
}

TEST_F(MainWindowTest, TrayMenuOrderAndDefaultItem)
{
    window->BootMeUp();
    const QList<QAction*> items = window->PopupMenu1->actions();
    QStringList captions;
    for (QAction* a : items)
        captions << a->text();
    EXPECT_EQ(captions, QStringList({"netkestrel", "&Test", "About", "Exit"}));
    EXPECT_EQ(items[0], window->actRestore);
    EXPECT_EQ(items[1], window->actTest);
    EXPECT_EQ(window->PopupMenu1->defaultAction(), window->actRestore);
    EXPECT_EQ(window->CoolTrayIcon1->popupMenu(), window->PopupMenu1);
}

TEST_F(MainWindowTest, FirstActivationRunsExactlyOnce)
{
    window->chkTimedTesting->setChecked(true);
    window->show();
    window->BootMeUp();
    // The spy is attached before the activation, so it counts a populate that is triggered from
    // inside it.
    QSignalSpy populates(window->actPopulate, &QAction::triggered);
    window->chkPopulateAtStart->setChecked(true);
    activateApplication();
    EXPECT_FALSE(window->booting());
    EXPECT_EQ(populates.count(), 1);
    EXPECT_TRUE(window->timTesty->isActive());
    // The interval is in milliseconds: one automatic test every minute.
    EXPECT_EQ(window->timTesty->interval(), 60000);
    EXPECT_TRUE(window->sbAutomatic->isChecked());
    EXPECT_TRUE(window->CoolTrayIcon1->minimizeToTray());

    // The box is unticked to show that later activations do not apply the start settings again:
    // the timer keeps running and the populate count stays at 1.
    window->chkTimedTesting->setChecked(false);
    activateApplication();
    activateApplication();
    EXPECT_EQ(populates.count(), 1);
    EXPECT_TRUE(window->timTesty->isActive());
}

TEST_F(MainWindowTest, ActivationBeforeBootMeUpRunsNothing)
{
    QSignalSpy populates(window->actPopulate, &QAction::triggered);
    window->chkPopulateAtStart->setChecked(true);
    // booting() is still false here, so this activation must neither populate nor switch on
    // minimising to the tray, and it must not use up the first activation either.
    activateApplication();
    EXPECT_EQ(populates.count(), 0);
    EXPECT_FALSE(window->CoolTrayIcon1->minimizeToTray());
    // The first activation that comes after BootMeUp is the one, however late.
    window->BootMeUp();
    activateApplication();
    EXPECT_EQ(populates.count(), 1);
}

TEST_F(MainWindowTest, AutomaticTestingOffLeavesTimerStopped)
{
    window->BootMeUp();
    activateApplication();
    EXPECT_FALSE(window->timTesty->isActive());
    EXPECT_FALSE(window->sbAutomatic->isChecked());
    // The interval is set even though the timer stays stopped.
    EXPECT_EQ(window->timTesty->interval(), 60000);
}

TEST_F(MainWindowTest, MinimiseAtStartWithHideGoesToTray)
{
    window->chkStartMinimised->setChecked(true);
    window->show();
    window->BootMeUp();
    activateApplication();
    settle();
    EXPECT_FALSE(window->isVisible());

    // The window was hidden, not just minimised, so restoring has to show it and also clear the
    // minimised state.
    window->actRestore->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, MinimiseWithoutHideStaysOnTaskbar)
{
    window->chkToTray->setChecked(false);
    window->chkStartMinimised->setChecked(true);
    window->show();
    window->BootMeUp();
    activateApplication();
    settle();
    // Qt counts a minimised window as visible. The pair of checks therefore tells a window on the
    // taskbar (visible and minimised) from one in the tray (not visible).
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(window->CoolTrayIcon1->minimizeToTray());

    window->actRestore->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, UntickingHideTakesEffectAtOnce)
{
    window->show();
    window->BootMeUp();
    activateApplication();
    // The box is changed after the activation, so the new value has to reach the tray icon without
    // another start.
    window->chkToTray->setChecked(false);
    window->showMinimized();
    settle();
    EXPECT_TRUE(window->isVisible());
    // The window is brought back first, so that the next showMinimized() is a real change of state
    // with the box ticked.
    window->actRestore->trigger();
    window->chkToTray->setChecked(true);
    window->showMinimized();
    settle();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, DoubleClickOnVisibleWindowChangesNothing)
{
    window->show();
    const QRect before = window->geometry();
    // The signal is emitted directly on the icon object, so no tray host is needed to stand for
    // the double click.
    emit window->CoolTrayIcon1->dblClick();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->geometry(), before);
}

TEST_F(MainWindowTest, BalloonClickAndDoubleClickRestore)
{
    window->show();
    window->BootMeUp();
    activateApplication();
    for (int way = 0; way < 2; ++way) {
        window->CoolTrayIcon1->minimizeApplication();
        settle();
        // Without this check a window that never hid would pass the restore checks below. Each
        // round also has to end with the window visible, as the next one minimises it again.
        ASSERT_FALSE(window->isVisible());
        if (way == 0)
            emit window->CoolTrayIcon1->balloonHintClick();
        else
            emit window->CoolTrayIcon1->dblClick();
        EXPECT_TRUE(window->isVisible()) << way;
        EXPECT_FALSE(window->isMinimized()) << way;
    }
}

TEST_F(MainWindowTest, TrayIconImageByIndex)
{
    TrayIcon* tray = window->CoolTrayIcon1;
    // QIcon has no equality operator, so icons are compared by the pixels they draw at 32 x 32.
    const auto key = [](const QIcon& i) { return i.pixmap(32, 32).toImage(); };
    EXPECT_EQ(tray->iconIndex(), 0);
    for (int index : {0, 1, 2}) {
        tray->setIconIndex(index);
        EXPECT_EQ(key(tray->currentIcon()), key(window->ImageList1[index])) << index;
    }
    // Index 7 follows index 2 from the loop, and the picture expected is still that of 2: an index
    // without an image does not blank the icon.
    tray->setIconIndex(7);
    EXPECT_EQ(key(tray->currentIcon()), key(window->ImageList1[2]));
}

TEST_F(MainWindowTest, ToolTipIsHintCutTo127Characters)
{
    TrayIcon* tray = window->CoolTrayIcon1;
    const struct {
        int length;
        int shown;
    } rows[] = {{0, 0}, {126, 126}, {127, 127}, {128, 127}, {300, 127}};
    // The lengths sit on both sides of the limit: 126 and 127 pass whole, 128 loses one character
    // and 300 loses 173.
    for (const auto& r : rows) {
        tray->setHint(QString(r.length, QChar('x')));
        EXPECT_EQ(tray->toolTip().size(), r.shown) << r.length;
    }
}

TEST_F(MainWindowTest, ExceptionInAHandlerShowsTheBoxAndCarriesOn)
{
    int after = 0;
    QAction failing;
    // Qt calls slots in the order they were connected, so the throwing handler runs before the
    // counting one. Two triggers must give two boxes and a count of 2, which shows that the
    // exception stops neither the second handler nor later signals.
    connectHandler(&failing, &QAction::triggered, window.get(), [] { throw platform::Exception("Boom here"); });
    connectHandler(&failing, &QAction::triggered, window.get(), [&] { ++after; });
    failing.trigger();
    failing.trigger();
    EXPECT_EQ(dialogs.exceptions, QStringList({"Boom here", "Boom here"}));
    EXPECT_EQ(after, 2);
}

TEST_F(MainWindowTest, ExitClosesAfterTheCloseQuery)
{
    window->show();
    window->actExit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->session().closing());
}

TEST_F(MainWindowTest, ErrorDialogGoesToTheDialogService)
{
    // The carriage return inside the text must arrive unchanged.
    ShowErrorDialog("Release failed\rdetail");
    EXPECT_EQ(dialogs.errors, QStringList({"Release failed\rdetail"}));
}
