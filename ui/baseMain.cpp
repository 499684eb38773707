/*
 * Builds a window that lives in the tray and carries it through start-up, showing, closing and
 * destruction. The constructor makes the components, then the actions with menu and tray icon,
 * then the pages; finishCreate follows from the derived constructor. BootMeUp arms FBooting, and
 * the next activation uses it up to apply the tray setting and perhaps minimise. Handlers and
 * overridable hooks go through RunHandler, so an exception in one does not stop the steps after
 * it. Show, close and destroy each also notify the settings store.
 */
#include "ui/baseMain.h"

#include "ui/controls/about_box.h"
#include "ui/controls/action_binding.h"
#include "ui/controls/app_events.h"
#include "ui/controls/dialogs.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>

namespace {

QAction* makeAction(QObject* owner, const char* name, const QString& caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("Category", QStringLiteral("Base"));
    return action;
}

QCheckBox* makeCheckBox(QWidget* page, const char* name, const QString& caption, const QRect& place)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

} // namespace

TfrmBaseMain::TfrmBaseMain(QWidget* parent, const QString& formClassName) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBaseMain"));
    setWindowTitle(QStringLiteral("frmBaseMain"));
    setGeometry(415, 282, 357, 310);
    QFont face(QStringLiteral("MS Sans Serif"));
    // Sized in pixels like the fixed geometry of the controls, so the text does not outgrow them
    // on a screen with more dots per inch.
    face.setPixelSize(11);
    setFont(face);
    // The tray icon from createBaseActions must exist before createBasePages connects chkToTray,
    // whose handler passes the tick on to that icon.
    createBaseComponents(formClassName);
    createBaseActions();
    createBasePages();
}

TfrmBaseMain::~TfrmBaseMain()
{
    // The derived part is already destroyed here, so this call counts only when no derived
    // destructor has made it.
    formDestroy();
    // AboutBox is no QObject, so Qt's parent-child cleanup does not free it.
    delete LMDAboutDlg1;
}

void TfrmBaseMain::createBaseComponents(const QString& formClassName)
{
    AppEvents1 = new AppEvents(this);
    AppEvents1->setObjectName(QStringLiteral("AppEvents1"));
    // The call is virtual and resolved at each activation, so a derived window's override runs in
    // place of the base version.
    AppEvents1->OnActivate = [this](QObject*) { AppEvents1Activate(); };

    FormStorage1 = new FormStorage(this, formClassName);
    FormStorage1->setParent(this);
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));

    LMDAboutDlg1 = new AboutBox(this);
    LMDAboutDlg1->setCaptionTitle(QStringLiteral("About"));
    LMDAboutDlg1->setAppname(QStringLiteral("Trayframe"));
    LMDAboutDlg1->setVersion(QStringLiteral("Version 1.01.01"));
    LMDAboutDlg1->setDescription(QStringLiteral("Enjoy!"));
    LMDAboutDlg1->setLink(QStringLiteral("https://netkestrel.example.org/"));
}

void TfrmBaseMain::createBaseActions()
{
    actAbout = makeAction(this, "actAbout", QStringLiteral("About"));
    actRestore = makeAction(this, "actRestore", QStringLiteral("Restore"));
    actExit = makeAction(this, "actExit", QStringLiteral("Exit"));
    connectHandler(actAbout, &QAction::triggered, this, [this] { actAboutExecute(); });
    connectHandler(actRestore, &QAction::triggered, this, [this] { actRestoreExecute(); });
    connectHandler(actExit, &QAction::triggered, this, [this] { actExitExecute(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(actRestore);
    PopupMenu1->addAction(actAbout);
    PopupMenu1->addAction(actExit);
    // The default item is drawn bold and is what a double click on the tray icon runs.
    PopupMenu1->setDefaultAction(actRestore);

    CoolTrayIcon1 = new TrayIcon(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    CoolTrayIcon1->setIconIndex(0);
    CoolTrayIcon1->setPopupMenu(PopupMenu1);
    connectHandler(CoolTrayIcon1, &TrayIcon::dblClick, this, [this] { actRestoreExecute(); });
}

void TfrmBaseMain::createBasePages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, 289, 193);
    tsMainApp = new QWidget;
    tsMainApp->setObjectName(QStringLiteral("tsMainApp"));
    tsPreferences = new QWidget;
    tsPreferences->setObjectName(QStringLiteral("tsPreferences"));
    // Both pages are created without a parent; addTab hands them to the tab widget, which then
    // owns them.
    PageControl1->addTab(tsMainApp, QStringLiteral("Main App"));
    PageControl1->addTab(tsPreferences, QStringLiteral("Preferences"));
    PageControl1->setCurrentWidget(tsPreferences);

    chkToTray = makeCheckBox(tsPreferences, "chkToTray", QStringLiteral("&Hide when Minimised"), {8, 16, 121, 17});
    // Ticked before toggled is connected below, so setting this default does not run
    // chkToTrayClick.
    chkToTray->setChecked(true);
    chkStartMinimised =
        makeCheckBox(tsPreferences, "chkStartMinimised", QStringLiteral("&Minimise at Start"), {8, 40, 121, 17});
    // toggled fires on every change of the ticked state, by the user or by the program.
    connectHandler(chkToTray, &QCheckBox::toggled, this, [this] { chkToTrayClick(); });
}

// Kept out of the base constructor because FormCreate is virtual: called from there, it would
// reach the empty base body instead of the derived window's.
void TfrmBaseMain::finishCreate()
{
    // The settings store is hooked through showEvent, closeEvent and formDestroy.
    CoolTrayIcon1->setIconVisible(true);
    RunHandler([this] { FormCreate(); });
}

void TfrmBaseMain::BootMeUp()
{
    CoolTrayIcon1->setHint(LMDAboutDlg1->Appname() + QStringLiteral("\r\n") + LMDAboutDlg1->Version());
    pagesAligned_ = true;
    PageControl1->setGeometry(rect());
    actRestore->setText(LMDAboutDlg1->Appname());
    FBooting = true;
}

void TfrmBaseMain::AppEvents1Activate()
{
    if (!FBooting)
        return;
    // Cleared before the window is minimised, so a later activation, such as the user restoring
    // it, returns above and does not minimise it again.
    FBooting = false;
    // Handed over here as well as in chkToTrayClick: restoring a stored tick onto a box that is
    // already ticked emits no toggled, so the handler may not have run yet. It also has to precede
    // minimizeApplication, which would otherwise act on the old setting.
    CoolTrayIcon1->setMinimizeToTray(chkToTray->isChecked());
    if (chkStartMinimised->isChecked())
        CoolTrayIcon1->minimizeApplication();
}

void TfrmBaseMain::actRestoreExecute()
{
    CoolTrayIcon1->showMainForm();
}

void TfrmBaseMain::actAboutExecute()
{
    LMDAboutDlg1->execute();
}

void TfrmBaseMain::actExitExecute()
{
    // Goes through closeEvent, so FormCloseQuery can still refuse the exit.
    close();
}

void TfrmBaseMain::chkToTrayClick()
{
    CoolTrayIcon1->setMinimizeToTray(chkToTray->isChecked());
}

void TfrmBaseMain::formDestroy()
{
    if (destroyed_)
        return;
    // Set before the call, so the store's hook is not run a second time even if the first run
    // fails.
    destroyed_ = true;
    FormStorage1->onDestroy();
}

void TfrmBaseMain::showEvent(QShowEvent* event)
{
    // A window coming back from the minimised state is shown by the system (spontaneous);
    // only a show of a hidden window restores the stored settings.
    if (!event->spontaneous())
        RunHandler([this] { FormStorage1->onShow(); });
    QWidget::showEvent(event);
}

bool TfrmBaseMain::runCloseQuery()
{
    bool canClose = true;
    // Set only after FormCloseQuery returns. If it throws while canClose is still true, completed
    // stays false and the result is false.
    bool completed = false;
    RunHandler([&] {
        FormCloseQuery(canClose);
        completed = true;
    });
    // A close query that failed keeps the window open.
    return completed && canClose;
}

void TfrmBaseMain::closeEvent(QCloseEvent* event)
{
    const bool canClose = runCloseQuery();
    // The store hears the decision even when it is a refusal, and before FormClose lets the
    // derived window release what it holds.
    RunHandler([&] { FormStorage1->onCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    RunHandler([this] { FormClose(); });
    event->accept();
    // The main window may be hidden in the tray, where closing it is not the last window
    // closing: end the message loop explicitly, once this close has finished.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// Until BootMeUp sets pagesAligned_, the tab widget keeps its initial 289 by 193 size whatever the
// window does.
void TfrmBaseMain::resizeEvent(QResizeEvent* event)
{
    // Once aligned, the pages fill the window; their minimum size keeps them from shrinking.
    if (pagesAligned_)
        PageControl1->setGeometry(rect());
    QWidget::resizeEvent(event);
}
