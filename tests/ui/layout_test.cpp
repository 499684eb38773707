/*
 * Checks the main window against its design: where the controls, labels and grid panels stand, the
 * tab order, the state at start, how actions drive their buttons, and what Enter does. The layout
 * tests compare `window` with tables of expected values, finding controls by object name or
 * through the window's own members. The behaviour tests send clicks and keys and count `triggered`
 * signals with QSignalSpy. Tests that depend on focus must first show the window and wait until it
 * is active.
 */
#include "ui_fixture.h"

#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// One row of the design table: an object name and its place relative to its parent widget, so
// controls with different parents may share coordinates, as edHostName and spinSize do at (8, 24).
struct Placed {
    const char* name;
    QRect geometry;
    QString caption; // empty: not checked
};

// Push buttons and check boxes both derive from QAbstractButton, so one cast serves both. A widget
// that is neither a button nor a label gives an empty string, which fails the comparison for a row
// that expects a caption.
QString captionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

} // namespace

TEST_F(MainWindowTest, ControlsStandWhereDesigned)
{
    const Placed controls[] = {
        {"edHostName", {8, 24, 121, 21}, ""},   {"edLoopBack", {8, 64, 121, 21}, ""},
        {"cboAdapter", {8, 112, 289, 21}, ""},  {"edLocalIP", {8, 152, 121, 21}, ""},
        {"edSubNet", {8, 192, 121, 21}, ""},    {"edGateway", {8, 232, 121, 21}, ""},
        {"edDNS1", {8, 272, 121, 21}, ""},      {"edDNS2", {8, 312, 121, 21}, ""},
        {"edDHCP", {8, 352, 121, 21}, ""},      {"edTarget", {8, 392, 121, 21}, ""},
        {"Button1", {224, 16, 75, 25}, "&Populate"}, {"Button2", {224, 48, 75, 25}, "&Test"},
        {"sbAutomatic", {224, 320, 75, 25}, "&Automatic"}, {"Button3", {224, 352, 75, 25}, "Release"},
        {"Button4", {224, 384, 75, 25}, "Renew"},
        {"spinSize", {8, 24, 65, 21}, ""},      {"spinTimeOut", {8, 64, 65, 21}, ""},
        {"spinTTL", {8, 104, 65, 21}, ""},      {"Bevel1", {8, 136, 297, 3}, ""},
        {"chkTimedTesting", {8, 144, 153, 17}, "&Automatic Testing at Start"},
        {"spinTestSpeed", {8, 184, 65, 21}, ""}, {"Bevel2", {8, 216, 297, 3}, ""},
        {"chkWarnOnManual", {8, 224, 137, 17}, "&Warn On Manual Test"},
        {"spinWarnSensitivity", {8, 264, 65, 21}, ""},
        {"chkRestoreOnWarn", {8, 296, 201, 17}, "&Restore Netkestrel on Warning"},
        {"btnDefaults", {8, 384, 75, 25}, "Use Defaults"},
        {"chkToTray", {136, 16, 121, 17}, "&Hide when Minimised"},
        {"chkStartMinimised", {136, 40, 121, 17}, "&Minimise at Start"},
        {"chkPopulateAtStart", {136, 64, 129, 17}, "&Populate at Start"},
        {"chkTestAfterPop", {136, 88, 137, 17}, "T&est After Populate"},
    };
    for (const Placed& p : controls) {
        // The search by object name is recursive, so it doesn't matter how deeply a control is
        // nested. The assertion below ends the test on a missing name, because the later lines
        // dereference the pointer.
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        // Rows without a caption must match their rectangle exactly; rows with one may grow with
        // the font and are checked further down.
        if (p.caption.isEmpty()) {
            EXPECT_EQ(w->geometry(), p.geometry) << p.name;
            continue;
        }
        EXPECT_EQ(captionOf(w), p.caption) << p.name;
        // The designed size is a minimum: with the machine's fonts the caption is never cut, and
        // a control whose caption fits keeps its designed size.
        EXPECT_EQ(w->pos(), p.geometry.topLeft()) << p.name;
        // expandedTo takes the larger value for width and height separately: a 75x25 button whose
        // hint is 90x23 must be 90x25.
        EXPECT_EQ(w->size(), p.geometry.size().expandedTo(w->sizeHint())) << p.name;
    }
}

TEST_F(MainWindowTest, LabelsStandAboveTheirFields)
{
    // Each label starts at x = 8 and stands 16 pixels above its field: "Adapter" at 96 belongs to
    // cboAdapter at 112. When a field moves in the table of the test above, its label's y here has
    // to move too.
    const struct {
        const char* name;
        const char* caption;
        int y;
    } labels[] = {
        {"Label1", "Host Name", 8},     {"Label6", "Loop Back", 48},   {"Label4", "Adapter", 96},
        {"Label5", "Local IP Address", 136}, {"Label7", "Sub Net Mask", 176}, {"Label8", "Gateway", 216},
        {"Label2", "DNS 1", 256},       {"Label3", "DNS 2", 296},      {"Label9", "DHCP Server", 336},
        {"Label10", "Target URL", 376}, {"Label11", "&Size (bytes)", 8}, {"Label12", "&Time Out (msecs)", 48},
        {"Label13", "TT&L", 88},        {"Label14", "A&utomatic Test Speed (secs)", 168},
        {"lblWarnSensitivity", "Warning Sensitivity", 248},
    };
    for (const auto& l : labels) {
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), QString::fromLatin1(l.caption));
        EXPECT_EQ(label->pos(), QPoint(8, l.y)) << l.name;
        // The width is measured without the mnemonic mark, so "TT&L" counts as "TTL". remove()
        // works on the copy returned by text() and leaves the label itself unchanged.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text().remove('&'))) << l.name;
    }
}

TEST_F(MainWindowTest, GridPanelsStandOnTheirFieldsLines)
{
    // Entry 0 of both arrays is a filler so that rows and columns count from 1. Rows don't run
    // from top to bottom: row 3 is on the edHostName line at y = 24, above row 1 on the edLoopBack
    // line at 64.
    const int rowY[] = {0, 64, 152, 24, 232, 272, 312, 352, 392};
    const int columnX[] = {0, 136, 160, 184};
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            // The panel's key is the row digit followed by the column digit: row 3, column 2 asks
            // for "32", expected at (160, 24).
            QFrame* panel = window->pingPanel(QString::number(row * 10 + column));
            EXPECT_EQ(panel->geometry(), QRect(columnX[column], rowY[row], 21, 21));
            EXPECT_EQ(panel->parentWidget(), window->tsMainApp);
            EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
        }
}

TEST_F(MainWindowTest, ReadOnlyFieldsShowButtonFace)
{
    // The colour comes from the window's own palette, not from a constant, so the test holds under
    // any desktop theme.
    const QColor face = window->palette().color(QPalette::Button);
    for (QLineEdit* e : {window->edHostName, window->edLoopBack, window->edLocalIP, window->edSubNet,
                         window->edGateway, window->edDNS1, window->edDNS2, window->edDHCP}) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_EQ(e->palette().color(QPalette::Base), face) << e->objectName().toStdString();
    }
    EXPECT_FALSE(window->edTarget->isReadOnly());
    EXPECT_NE(window->edTarget->palette().color(QPalette::Base), face);
    EXPECT_EQ(window->edLoopBack->text(), "127.0.0.1");
    EXPECT_TRUE(window->edTarget->text().isEmpty());
    EXPECT_FALSE(window->cboAdapter->isEditable());
}

TEST_F(MainWindowTest, WindowAndPagesAtFirstStart)
{
    EXPECT_EQ(window->windowTitle(), "Netkestrel");
    // geometry() leaves out the window frame, so 670x535 is the size of the inner area.
    EXPECT_EQ(window->geometry(), QRect(409, 135, 670, 535));
    EXPECT_EQ(window->PageControl1->currentWidget(), window->tsMainApp);
    EXPECT_EQ(window->PageControl1->tabText(0), "IP Test");
    EXPECT_EQ(window->PageControl1->tabText(1), "Preferences");
    EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(MainWindowTest, TabOrderOfBothPages)
{
    // Walks Qt's focus chain from `first` and returns the names of the next `count` controls that
    // Tab would stop at. The chain runs through the whole window, so `count` must not exceed the
    // stops left on the page; beyond it the climb to `page` would find no such ancestor.
    auto chainFrom = [](QWidget* first, int count) {
        QWidget* page = first->parentWidget();
        QStringList names;
        QWidget* w = first;
        for (int i = 0; i < count; ++i, w = w->nextInFocusChain()) {
            // The chain also holds widgets that Tab passes over, so those without a focus policy
            // and disabled ones are skipped.
            while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled())
                w = w->nextInFocusChain();
            // Focus may belong to a widget inside a compound control. Climbing to the direct child
            // of the page reports the control's name instead of that of its inner part.
            QWidget* control = w;
            while (control->parentWidget() != page)
                control = control->parentWidget();
            names << control->objectName();
        }
        return names;
    };
    // Disabled buttons would be skipped by the walk, so both actions are turned on to bring
    // Button3 and Button4 into the list.
    window->actRelease->setEnabled(true);
    window->actRenew->setEnabled(true);
    EXPECT_EQ(chainFrom(window->edHostName, 14),
              QStringList({"edHostName", "edDNS1", "edDNS2", "cboAdapter", "edLocalIP", "edLoopBack", "edSubNet",
                           "edGateway", "edDHCP", "edTarget", "Button1", "Button3", "Button4", "Button2"}));
    EXPECT_EQ(chainFrom(window->chkToTray, 13),
              QStringList({"chkToTray", "chkStartMinimised", "chkPopulateAtStart", "chkTestAfterPop", "spinSize",
                           "spinTimeOut", "spinTTL", "btnDefaults", "spinWarnSensitivity", "chkWarnOnManual",
                           "chkTimedTesting", "chkRestoreOnWarn", "spinTestSpeed"}));
    // Without a focus policy this button is no Tab stop, which is why it is absent from the first
    // list.
    EXPECT_EQ(window->sbAutomatic->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, ActionsAtStartAndButtonsFollowThem)
{
    const struct {
        QAction* action;
        QAbstractButton* button;
        const char* caption;
        // False means only that the state at start isn't asserted, not that the action must be
        // disabled.
        bool enabled;
    } rows[] = {
        {window->actPopulate, window->Button1, "&Populate", true},
        {window->actTest, window->Button2, "&Test", true},
        {window->actRelease, window->Button3, "Release", false},
        {window->actRenew, window->Button4, "Renew", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.action->text(), r.caption);
        // Populate and Test start enabled; Release and Renew follow the chosen adapter (FormCreate).
        if (r.enabled) {
            EXPECT_TRUE(r.action->isEnabled()) << r.caption;
        }
        EXPECT_EQ(r.button->isEnabled(), r.action->isEnabled()) << r.caption;
        // Flipping the state shows that the button follows in both directions, whichever state the
        // action began in.
        r.action->setEnabled(!r.action->isEnabled());
        EXPECT_EQ(r.button->isEnabled(), r.action->isEnabled()) << r.caption;
        r.action->setText("changed");
        EXPECT_EQ(r.button->text(), "changed");
        // The flip leaves an action that began enabled switched off, and click() on a disabled
        // button does nothing, so it is enabled before the signal is counted.
        r.action->setEnabled(true);
        QSignalSpy ran(r.action, &QAction::triggered);
        r.button->click();
        EXPECT_EQ(ran.count(), 1) << r.caption;
    }
}

TEST_F(MainWindowTest, DisabledActionIgnoresItsButton)
{
    // Nothing here disables Release; the test relies on the action being disabled already when the
    // fixture hands over the window.
    QSignalSpy ran(window->actRelease, &QAction::triggered);
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    EXPECT_EQ(ran.count(), 0);
}

TEST_F(MainWindowTest, EnterOnTheTestPageStartsATest)
{
    window->show();
    window->activateWindow();
    // Keyboard focus takes effect only in an active window, so the test stops here if activation
    // fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy tests(window->actTest, &QAction::triggered);
    QSignalSpy populates(window->actPopulate, &QAction::triggered);
    // An editable field, a read-only one and the combo box each have to pass Enter on to the
    // default button, one test run apiece, giving 3.
    for (QWidget* focus : std::initializer_list<QWidget*>{window->edTarget, window->edHostName, window->cboAdapter}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    EXPECT_EQ(tests.count(), 3);
    // A focused button takes Enter for itself: Populate runs once and the count of tests stays at
    // 3.
    window->Button1->setFocus();
    QTest::keyClick(window->Button1, Qt::Key_Return);
    EXPECT_EQ(populates.count(), 1);
    EXPECT_EQ(tests.count(), 3);
    EXPECT_TRUE(window->Button2->isDefault());
}

// Right after start the tab bar holds the focus; Enter still runs the page's default button
// while the "IP Test" page shows, and does nothing on the other page or under a dialog.
TEST_F(MainWindowTest, EnterRightAfterStartRunsTheDefaultButton)
{
    QSignalSpy tests(window->actTest, &QAction::triggered);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* tabs = window->PageControl1->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Return);
    EXPECT_EQ(tests.count(), 1) << "Enter with the focus on the tab bar";
    // Qt reports the main Return key and the keypad's Enter as different key codes, so both are
    // tried.
    QTest::keyClick(tabs, Qt::Key_Enter);
    EXPECT_EQ(tests.count(), 2) << "the keypad's Enter";

    // The spy keeps counting through the whole test, so "nothing happened" shows as a total that
    // stays at 2.
    window->PageControl1->setCurrentWidget(window->tsPreferences);
    window->chkToTray->setFocus();
    QTest::keyClick(window->chkToTray, Qt::Key_Return);
    EXPECT_EQ(tests.count(), 2) << "Enter on the Preferences page";

    // Going back to the page where Enter does work leaves the dialog as the only reason for the
    // count not to rise.
    window->PageControl1->setCurrentWidget(window->tsMainApp);
    QDialog dialog(window.get());
    // Modality has to be set before show() to take effect.
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(tests.count(), 2) << "Enter in a dialog";
}

TEST_F(MainWindowTest, TimerSpinRangesAndImages)
{
    EXPECT_EQ(window->timTesty->objectName(), "timTesty");
    EXPECT_FALSE(window->timTesty->isActive());
    EXPECT_EQ(window->timTesty->interval(), 10000);
    ASSERT_EQ(window->ImageList1.size(), 3);
    for (const QIcon& icon : window->ImageList1) {
        // QIcon may return a smaller pixmap than requested but doesn't scale up, so an equal size
        // shows that the icon really supplies 32x32.
        EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));
        const QImage img = icon.pixmap(32, 32).toImage();
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "transparent around the housing";
    }
    const struct {
        SpinEdit* spin;
        // `len` is the number of digits in `max`: 9999 gives 4, 600 gives 3. Changing a maximum
        // may therefore mean changing the length as well.
        int min, max, step, len, value;
    } spins[] = {
        {window->spinSize, 1, 9999, 8, 4, 32},      {window->spinTimeOut, 1, 99999, 1000, 5, 5000},
        {window->spinTTL, 1, 9999, 50, 4, 150},     {window->spinTestSpeed, 10, 600, 10, 3, 60},
        {window->spinWarnSensitivity, 0, 3, 1, 1, 3},
    };
    for (const auto& s : spins) {
        EXPECT_EQ(s.spin->minValue(), s.min);
        EXPECT_EQ(s.spin->maxValue(), s.max);
        EXPECT_EQ(s.spin->increment(), s.step);
        EXPECT_EQ(s.spin->maxLength(), s.len);
        EXPECT_EQ(s.spin->value(), s.value);
    }
}

// Images are compared by content. All three pairs are needed, since two unequal pairs would still
// allow the third to match; which colour each image shows is not checked.
TEST_F(MainWindowTest, ImagesDifferByLitLamp)
{
    const QImage green = window->ImageList1[0].pixmap(32, 32).toImage();
    const QImage amber = window->ImageList1[1].pixmap(32, 32).toImage();
    const QImage red = window->ImageList1[2].pixmap(32, 32).toImage();
    EXPECT_NE(green, amber);
    EXPECT_NE(amber, red);
    EXPECT_NE(green, red);
    EXPECT_EQ(window->ImageList1[0].pixmap(16, 16).size(), QSize(16, 16));
}
