/*
 * Builds the main window in code: it creates the actions, the widgets of the test and preferences
 * pages at fixed pixel positions, the tray pictures and the test timer, and ties them to the
 * session. The constructor lays the window out first and connects the session second, since the
 * connections need widgets that the layout made. User input goes from a widget or action to a
 * handler of the window; results come back as session signals that repaint the cells and the
 * diagnosis panel. Object names matter as much as pointers here, because the ping panels and the
 * diagnosis panel are later found by name.
 */
#include "ui/Main.h"

#include "pingtest/alert_rules.h"

#include "ui/controls/about_box.h"
#include "ui/controls/action_binding.h"
#include "ui/controls/autostart.h"
#include "ui/controls/caption_fit.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"
#include "ui/controls/window_placement.h"
#include "session/pass_session.h"
#include "ui/diagnosis_panel.h"
#include "ui/history_reader.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// One picture drawn at both sizes, so the tray and the title bar each get a crisp one.
QIcon trafficLight(const QString& name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/%1_32.png").arg(name), QSize(32, 32));
    icon.addFile(QStringLiteral(":/images/%1_16.png").arg(name), QSize(16, 16));
    return icon;
}

// Returns the widget in its own type, so a call can create, name, place and store it in one
// expression. The position is relative to the parent page, in pixels.
template <class W>
W* place(W* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The label gets its caption's size at once, so a caller can read geometry().right() straight away
// to put the next widget beside it.
QLabel* makeLabel(QWidget* page, const char* name, const QString& caption, int x, int y)
{
    auto* label = new QLabel(caption, page);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Each field made here starts at x 8 and is 121 wide, so it ends before the first ping panel at x
// 136. A read-only field takes the button colour as its background, to look different from one the
// user may type in; setText still fills it.
QLineEdit* makeEdit(QWidget* page, const char* name, int y, bool readOnly)
{
    auto* edit = place(new QLineEdit(page), name, 8, y, 121, 21);
    if (readOnly) {
        edit->setReadOnly(true);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        edit->setPalette(pal);
    }
    return edit;
}

// The button has no caption yet: the caller either binds it to an action or sets a text.
QPushButton* makeButton(QWidget* page, const char* name, int x, int y)
{
    return place(new QPushButton(page), name, x, y, 75, 25);
}

QCheckBox* makeCheckBox(QWidget* page, const char* name, const QString& caption, const QRect& r)
{
    auto* box = place(new QCheckBox(caption, page), name, r.x(), r.y(), r.width(), r.height());
    return box;
}

// One NumberPreference record gives the field its object name, limits, step, length and first
// value. The place at x 8 is only a default; createAlertPreferences moves its two fields
// afterwards.
SpinEdit* makeSpin(QWidget* page, const NumberPreference& pref, int y)
{
    auto* spin = place(new SpinEdit(page), pref.field, 8, y, 65, 21);
    spin->setMinValue(pref.min);
    spin->setMaxValue(pref.max);
    spin->setIncrement(pref.step);
    spin->setMaxLength(pref.maxLength);
    spin->setValue(pref.defaultValue);
    return spin;
}

// A row's label, named as the grid's table names the row.
QLabel* makeRowLabel(QWidget* page, const char* name, int row, int y)
{
    // The row is used as an index without a check, so it must be a grid row number; the calls here
    // pass 1 to 8.
    return makeLabel(page, name, QString::fromLatin1(GridRowNames[std::size_t(row)]), 8, y);
}

// A label whose accelerator key moves the focus to the field below it.
QLabel* makeSpinLabel(QWidget* page, const char* name, const QString& caption, int y, SpinEdit* spin)
{
    // The buddy is the editor inside the spin field, the part that takes the typing, so the field
    // has to exist before its label is made.
    QLabel* label = makeLabel(page, name, caption, 8, y);
    label->setBuddy(spin->editor());
    return label;
}

QFrame* makeBevel(QWidget* page, const char* name, int y)
{
    auto* bevel = place(new QFrame(page), name, 8, y, 297, 3);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

// The starting state matters for Release and Renew: they begin disabled and stay so until
// ShowDhcpActions opens them for an adapter.
QAction* makeAction(QObject* owner, const char* name, const QString& caption, bool enabled)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

void chainTabOrder(const QList<QWidget*>& order)
{
    // Links each widget to the one before it, hence the start at 1; a list of one or none changes
    // nothing. The widgets must already exist in the same window.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QFrame* makePingPanel(QWidget* page, int row, int column, int y)
{
    // Columns count from 1 and the array from 0: column 2 reads kColumnX[1], which is 160. With a
    // width of 21 that leaves 3 pixels before column 3 at 184.
    static constexpr int kColumnX[] = {136, 160, 184};
    auto* panel = new QFrame(page);
    // pingPanel() looks the panel up by exactly this name and throws when there is none, so both
    // places must build it alike.
    panel->setObjectName(QStringLiteral("PingPanel") + CellName(row, column));
    panel->setGeometry(kColumnX[column - 1], y, 21, 21);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    // paintCell colours a panel through the Window role of its palette; without the automatic fill
    // that colour would not be drawn.
    panel->setAutoFillBackground(true);
    panel->setProperty("Tag", 0);
    return panel;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : TfrmBaseMain(parent, QStringLiteral("TfrmMain")), session_(new PassSession(this))
{
    createLayout();
    connectSession();
    finishCreate();
}

// The order counts: the history page goes first, then the base's clean-up, then the snapshot if
// one is still held. A page that was never opened is null, and deleting null does nothing. Qt
// takes a deleted page off its parent, so the tab does not delete it a second time.
TfrmMain::~TfrmMain()
{
    // The History page reads through historyReader_, which goes before the window's children.
    delete historyPage_;
    formDestroy();
    // A window destroyed without being closed never ran FormClose; its snapshot goes with it.
    if (session_->config())
        FormClose();
}

void TfrmMain::createLayout()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Netkestrel"));
    // The width has to hold the diagnosis panel, whose right side lies at 312 + 340 = 652 within
    // its page.
    setGeometry(409, 135, 670, 535);
    placement::rememberPosition(this);
    setWindowIcon(trafficLight(QStringLiteral("app_icon")));

    PageControl1->setMinimumSize(321, 449);
    PageControl1->resize(321, 449);
    PageControl1->setTabText(PageControl1->indexOf(tsMainApp), QStringLiteral("IP Test"));

    // The actions come first because createTestButtons binds its buttons to them. The history tab
    // is only an empty holder at this point.
    createActions();
    createTestPage();
    createPreferencesPage();
    createHistoryPage();
    // The start is on the test page; the history module is loaded only when its own tab becomes
    // the current one.
    PageControl1->setCurrentWidget(tsMainApp);
    fitCaptions(tsMainApp);
    fitCaptions(tsPreferences);

    LMDAboutDlg1->setAppname(QStringLiteral("netkestrel"));
    LMDAboutDlg1->setVersion(QStringLiteral("Version 0.02.01"));

    // In TrayImage order: idle, testing, failed.
    ImageList1 = {trafficLight(QStringLiteral("light_green")), trafficLight(QStringLiteral("light_amber")),
                  trafficLight(QStringLiteral("light_red"))};
    // The TrayImage values serve as indexes into this list, so its order must stay in step with
    // them.
    CoolTrayIcon1->setIconList(ImageList1);
    CoolTrayIcon1->setIcon(ImageList1.at(TrayIdle));
    connectHandler(CoolTrayIcon1, &TrayIcon::balloonHintClick, this, [this] { actRestoreExecute(); });

    // The timer is only prepared here, with the interval of its first shot; nothing in this
    // function starts it.
    timTesty = new QTimer(this);
    timTesty->setObjectName(QStringLiteral("timTesty"));
    timTesty->setInterval(prefs::FirstTimerIntervalMs);
    connectHandler(timTesty, &QTimer::timeout, this, [this] { timTestyTimer(); });

    FormStorage1->setStoredProps(StoredPreferenceNames());
}

// The window shows the session: the model's cells, the sweep, the alert and the diagnosis; the
// session reads the page's fields and preferences at each use.
void TfrmMain::connectSession()
{
    session_->setTargetSource([this] { return pageTargets(); });
    session_->setPreferenceSource([this] { return pagePreferences(); });
    // Cells are painted by way of the model: PingFeedBack writes a state into the session, and
    // paintCell reads it back for the row and column the signal names.
    connect(session_, &PassSession::cellChanged, this, &TfrmMain::paintCell);
    connect(session_, &PassSession::sweeping, this, &TfrmMain::showSweeping);
    connect(session_, &PassSession::alert, this, &TfrmMain::showAlert);
    // The window keeps no pointer to this panel, so it is found by the name createTestPage gave
    // it; the layout must have run before.
    auto* panel = findChild<DiagnosisPanel*>(QStringLiteral("DiagnosisPanel1"));
    // Only the start of a sweep changes the panel. Its end leaves the text standing until a
    // diagnosis arrives.
    connect(session_, &PassSession::sweeping, panel, [panel](bool on) {
        if (on)
            panel->showChecking();
    });
    connect(session_, &PassSession::diagnosisStarted, panel, &DiagnosisPanel::showChecking);
    connect(session_, &PassSession::diagnosed, panel, &DiagnosisPanel::show);
    // This signal also comes when code changes the selection, as the clear and refill in
    // RefreshInfo do, so the session hears of more than the user's own choices.
    connect(cboAdapter, &QComboBox::currentIndexChanged, session_, &PassSession::setChosenAdapter);
}

void TfrmMain::createActions()
{
    actPopulate = makeAction(this, "actPopulate", QStringLiteral("&Populate"), true);
    actRelease = makeAction(this, "actRelease", QStringLiteral("Release"), false);
    actRenew = makeAction(this, "actRenew", QStringLiteral("Renew"), false);
    actTest = makeAction(this, "actTest", QStringLiteral("&Test"), true);
    connectHandler(actPopulate, &QAction::triggered, this, [this] { actPopulateExecute(); });
    connectHandler(actRelease, &QAction::triggered, this, [this] { actReleaseExecute(); });
    connectHandler(actRenew, &QAction::triggered, this, [this] { actRenewExecute(); });
    connectHandler(actTest, &QAction::triggered, this, [this] { actTestExecute(); });

    // A menu item is its action here: the tray menu's "&Test" item is actTest itself.
    Test1 = actTest;
    // The item goes in above About. As menu and window share one action, disabling actTest greys
    // the tray item too.
    PopupMenu1->insertAction(actAbout, Test1);
}

void TfrmMain::createTestPage()
{
    // Each label stands 16 pixels above its field, and the pairs repeat every 40: "Adapter" at 96
    // has its box at 112, the next label is at 136.
    QWidget* page = tsMainApp;
    // The number in a label's name is not its row: Label1 belongs to row 3, Label6 to row 1.
    Label1 = makeRowLabel(page, "Label1", 3, 8);
    Label6 = makeRowLabel(page, "Label6", 1, 48);
    Label4 = makeLabel(page, "Label4", QStringLiteral("Adapter"), 8, 96);
    Label5 = makeRowLabel(page, "Label5", 2, 136);
    Label7 = makeLabel(page, "Label7", QStringLiteral("Sub Net Mask"), 8, 176);
    Label8 = makeRowLabel(page, "Label8", 4, 216);
    Label2 = makeRowLabel(page, "Label2", 5, 256);
    Label3 = makeRowLabel(page, "Label3", 6, 296);
    Label9 = makeRowLabel(page, "Label9", 7, 336);
    Label10 = makeRowLabel(page, "Label10", 8, 376);

    edHostName = makeEdit(page, "edHostName", 24, true);
    edLoopBack = makeEdit(page, "edLoopBack", 64, true);
    // This text is for display: pageTargets leaves row 1 empty and does not read the field.
    edLoopBack->setText(QStringLiteral("127.0.0.1"));
    cboAdapter = place(new QComboBox(page), "cboAdapter", 8, 112, 289, 21);
    cboAdapter->setEditable(false);
    // activated comes only from the user's choice, not from setCurrentIndex. Code that selects an
    // adapter must therefore call RefreshAdapterInfo itself, as populateIfStale does.
    connectHandler(cboAdapter, &QComboBox::activated, this, [this] { cboAdapterChange(); });
    edLocalIP = makeEdit(page, "edLocalIP", 152, true);
    edSubNet = makeEdit(page, "edSubNet", 192, true);
    edGateway = makeEdit(page, "edGateway", 232, true);
    edDNS1 = makeEdit(page, "edDNS1", 272, true);
    edDNS2 = makeEdit(page, "edDNS2", 312, true);
    edDHCP = makeEdit(page, "edDHCP", 352, true);
    edTarget = makeEdit(page, "edTarget", 392, false);

    // Rows stand on the line of their field: row 3 (host name) above row 1 (loop-back).
    static constexpr int kRowY[] = {0, 64, 152, 24, 232, 272, 312, 352, 392};
    // Rows count from 1, so kRowY[0] is only padding. Row 5 reads 272, the line of edDNS1. The
    // three panels of a row share that height.
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column)
            makePingPanel(page, row, column, kRowY[row]);

    // Comes after the fields, because the tab order set at its end names them.
    createTestButtons();
    // In the empty area right of the buttons.
    place(new DiagnosisPanel(page), "DiagnosisPanel1", 312, 16, 340, 416);
}

void TfrmMain::createTestButtons()
{
    QWidget* page = tsMainApp;
    Button1 = makeButton(page, "Button1", 224, 16);
    bindButton(Button1, actPopulate);
    Button2 = makeButton(page, "Button2", 224, 48);
    bindButton(Button2, actTest);
    Button2->setDefault(true);
    sbAutomatic = place(new QToolButton(page), "sbAutomatic", 224, 320, 75, 25);
    sbAutomatic->setText(QStringLiteral("&Automatic"));
    sbAutomatic->setCheckable(true);
    // A click leaves the focus where it was, and the Tab key passes the button by, which is why
    // the tab order below leaves it out.
    sbAutomatic->setFocusPolicy(Qt::NoFocus);
    // clicked does not fire on setChecked, so code can change the button's state without running
    // the handler.
    connectHandler(sbAutomatic, &QToolButton::clicked, this, [this] { sbAutomaticClick(); });
    Button3 = makeButton(page, "Button3", 224, 352);
    bindButton(Button3, actRelease);
    Button4 = makeButton(page, "Button4", 224, 384);
    bindButton(Button4, actRenew);

    // The page's default button: Enter runs it whenever the page shows and the window is the
    // active one (no dialog over it), also while the tab bar holds the focus, as it does right
    // after start; a push button of the page that has the focus runs itself instead.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Return on the main keys and Enter on the number pad are different keys to Qt, so each
        // needs a shortcut of its own.
        auto* enter = new QShortcut(key, page);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            // With the focus on Button3, Enter runs Release; with the focus in edTarget or on the
            // tab bar, it runs Test. A click() on a disabled button does nothing.
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            (focused && focused->parentWidget() == tsMainApp ? focused : Button2)->click();
        });
    }

    chainTabOrder({edHostName, edDNS1, edDNS2, cboAdapter, edLocalIP, edLoopBack, edSubNet, edGateway, edDHCP,
                   edTarget, Button1, Button3, Button4, Button2});
}

void TfrmMain::createPreferencesPage()
{
    QWidget* page = tsPreferences;
    // The fields are made before their labels, since makeSpinLabel needs the field it points to.
    spinSize = makeSpin(page, prefs::PingSize, 24);
    spinTimeOut = makeSpin(page, prefs::TimeOutMs, 64);
    spinTTL = makeSpin(page, prefs::Ttl, 104);
    spinTestSpeed = makeSpin(page, prefs::TestSpeedSecs, 184);
    spinWarnSensitivity = makeSpin(page, prefs::WarnSensitivity, 264);
    Label11 = makeSpinLabel(page, "Label11", QStringLiteral("&Size (bytes)"), 8, spinSize);
    Label12 = makeSpinLabel(page, "Label12", QStringLiteral("&Time Out (msecs)"), 48, spinTimeOut);
    Label13 = makeSpinLabel(page, "Label13", QStringLiteral("TT&L"), 88, spinTTL);
    Label14 = makeSpinLabel(page, "Label14", QStringLiteral("A&utomatic Test Speed (secs)"), 168, spinTestSpeed);
    lblWarnSensitivity =
        makeSpinLabel(page, "lblWarnSensitivity", QStringLiteral("Warning Sensitivity"), 248, spinWarnSensitivity);
    // Connected after makeSpin has set the default, so that first value does not reach the
    // handler.
    connectHandler(spinTestSpeed, &SpinEdit::changed, this, [this] { spinTestSpeedChange(); });

    Bevel1 = makeBevel(page, "Bevel1", 136);
    Bevel2 = makeBevel(page, "Bevel2", 216);
    chkTimedTesting = makeCheckBox(page, "chkTimedTesting", QStringLiteral("&Automatic Testing at Start"), {8, 144, 153, 17});
    chkWarnOnManual = makeCheckBox(page, "chkWarnOnManual", QStringLiteral("&Warn On Manual Test"), {8, 224, 137, 17});
    chkRestoreOnWarn =
        makeCheckBox(page, "chkRestoreOnWarn", QStringLiteral("&Restore Netkestrel on Warning"), {8, 296, 201, 17});
    btnDefaults = makeButton(page, "btnDefaults", 8, 384);
    btnDefaults->setText(QStringLiteral("Use Defaults"));
    connectHandler(btnDefaults, &QPushButton::clicked, this, [this] { btnDefaultsClick(); });

    // The base window's two switches move right to make room for the numeric fields.
    chkToTray->move(136, 16);
    chkStartMinimised->move(136, 40);
    chkPopulateAtStart = makeCheckBox(page, "chkPopulateAtStart", QStringLiteral("&Populate at Start"), {136, 64, 129, 17});
    chkTestAfterPop = makeCheckBox(page, "chkTestAfterPop", QStringLiteral("T&est After Populate"), {136, 88, 137, 17});
    QCheckBox* startAtLogin = AddStartAtLogin(page, 8, 328);
    // Must run before the tab order is chained, which ends with the fields made in there.
    createAlertPreferences();

    chainTabOrder({chkToTray, chkStartMinimised, chkPopulateAtStart, chkTestAfterPop, spinSize->editor(),
                   spinTimeOut->editor(), spinTTL->editor(), btnDefaults, spinWarnSensitivity->editor(),
                   chkWarnOnManual, chkTimedTesting, chkRestoreOnWarn, spinTestSpeed->editor(), startAtLogin,
                   spinWarnAfter->editor(), chkWarnSlowReply, spinSlowReplyMs->editor(), chkTellRecovery,
                   edCheckAddress});
}

// Below "Use Defaults", where the page has room once it fills the window; each line reads as one
// sentence with its field inside.
void TfrmMain::createAlertPreferences()
{
    QWidget* page = tsPreferences;
    Bevel3 = makeBevel(page, "Bevel3", 418);
    lblWarnAfter = makeLabel(page, "lblWarnAfter", QStringLiteral("Warn after"), 8, 432);
    spinWarnAfter = makeSpin(page, prefs::WarnAfterPasses, 428);
    // Captions differ in width with the font, so each part is placed from the right edge of the
    // one before. QRect::right() is the last pixel inside: a label at 8 that is 60 wide gives 67,
    // the field starts at 73, and 5 pixels stay free.
    spinWarnAfter->setGeometry(lblWarnAfter->geometry().right() + 6, 428, 41, 21);
    lblWarnAfterTail = makeLabel(page, "lblWarnAfterTail", QStringLiteral("failing tests in a row"),
                                 spinWarnAfter->geometry().right() + 6, 432);
    lblWarnAfter->setBuddy(spinWarnAfter->editor());

    chkWarnSlowReply = makeCheckBox(page, "chkWarnSlowReply", QStringLiteral("Warn when a reply takes longer than"),
                                    {8, 458, 0, 17});
    // The width of 0 above is only a start: the box must take its caption's size before the next
    // field is placed from its right edge.
    chkWarnSlowReply->adjustSize();
    // A default-made Preferences supplies the first state of both check boxes, so the defaults are
    // not written a second time here.
    const Preferences firstRun;
    chkWarnSlowReply->setChecked(firstRun.warnSlowReply);
    spinSlowReplyMs = makeSpin(page, prefs::SlowReplyMs, 456);
    spinSlowReplyMs->setGeometry(chkWarnSlowReply->geometry().right() + 6, 456, 57, 21);
    // Set by hand because toggled fires only on a change, and the box got its first state before
    // the connection below existed.
    spinSlowReplyMs->setEnabled(firstRun.warnSlowReply);
    lblSlowReplyMs = makeLabel(page, "lblSlowReplyMs", QStringLiteral("ms"), spinSlowReplyMs->geometry().right() + 6, 460);
    // toggled also fires when code changes the box, so the field follows a setChecked as well as a
    // click.
    connect(chkWarnSlowReply, &QCheckBox::toggled, spinSlowReplyMs, &QWidget::setEnabled);

    chkTellRecovery = makeCheckBox(page, "chkTellRecovery", QStringLiteral("Tell me when it works again"), {8, 486, 0, 17});
    chkTellRecovery->adjustSize();
    chkTellRecovery->setChecked(firstRun.tellRecovery);

    // Where NetworkManager does not check the way out, the diagnosis asks this address instead.
    lblCheckAddress = makeLabel(page, "lblCheckAddress", QStringLiteral("Connectivity check"),
                                chkTellRecovery->geometry().right() + 24, 488);
    // Placed directly rather than through makeEdit, whose fields have a fixed left edge and width.
    edCheckAddress = place(new QLineEdit(page), "edCheckAddress", lblCheckAddress->geometry().right() + 6, 484, 180, 21);
    edCheckAddress->setPlaceholderText(QStringLiteral("http://..., none when empty"));
    // Longer text, typed or pasted, is cut at this many characters.
    edCheckAddress->setMaxLength(2048);
    lblCheckAddress->setBuddy(edCheckAddress);
}
