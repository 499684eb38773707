/*
 * Starts test passes and shows their course in the window and the tray. The Test action and the
 * timer first call populateIfStale and then hand over to session_, which runs the pass;
 * DoThatPingThing goes to the session directly. showSweeping switches the window into and out of
 * the sweep, and showAlert turns an evaluated pass into the tray's icon, hint and balloon.
 */
#include "ui/Main.h"

#include "session/pass_session.h"
#include "ui/controls/about_box.h"
#include "ui/controls/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

const QString AlertTitle = QStringLiteral("Netkestrel - Alert");
const QString RecoveredTitle = QStringLiteral("Netkestrel - Recovered");
const QString RecoveredText = QStringLiteral("The connection works again");
constexpr int AlertSeconds = 60;

} // namespace

void TfrmMain::actTestExecute()
{
    populateIfStale();
    session_->runManual();
}

void TfrmMain::timTestyTimer()
{
    // A tick that falls into a running pass is dropped, not queued; the next tick tries again. The
    // check comes first so that such a tick does not reach populateIfStale either.
    if (session_->testing())
        return;
    populateIfStale();
    session_->runTimed();
}

void TfrmMain::sbAutomaticClick()
{
    // Enabling a running timer leaves its count alone.
    if (!sbAutomatic->isChecked())
        timTesty->stop();
    else if (!timTesty->isActive())
        timTesty->start();
}

void TfrmMain::DoThatPingThing() { session_->run(); }

void TfrmMain::Delay(int milliseconds) { PassSession::Delay(milliseconds); }

void TfrmMain::PingThreadTerminate(TPingThread* sender) { session_->workerEnded(sender); }

void TfrmMain::FormCloseQuery(bool&) { session_->close(); }

// During a sweep the tray shows the testing image and the actions that would change the grid
// are off; they come back before the pass is evaluated.
void TfrmMain::showSweeping(bool on)
{
    // Only the start of a sweep sets an image. At its end the testing image stays until showAlert
    // replaces it with the idle or the failed one.
    if (on)
        CoolTrayIcon1->setIconIndex(TrayTesting);
    sweepShown_ = on;
    edTarget->setEnabled(!on);
    actPopulate->setEnabled(!on);
    actTest->setEnabled(!on);
    // The end of the sweep does not bring these back while FDhcpWaiting is still set.
    ShowDhcpActions(!on && !FDhcpWaiting);
}

void TfrmMain::showAlert(const PassAlert& alert)
{
    if (!alert.warns) {
        CoolTrayIcon1->setIconIndex(TrayIdle);
        CoolTrayIcon1->setHint(LMDAboutDlg1->Appname() + QStringLiteral("\r\n") + LMDAboutDlg1->Version());
        if (alert.recovered)
            CoolTrayIcon1->showBalloonHint(RecoveredTitle, RecoveredText, TrayIcon::BalloonIcon::Info, AlertSeconds);
        return;
    }
    CoolTrayIcon1->setIconIndex(TrayFailed);
    CoolTrayIcon1->setHint(alert.text);
    // The icon and hint above already show the failure. Without a balloon the window is not
    // brought forward either, even if chkRestoreOnWarn is checked.
    if (!alert.balloon)
        return;
    if (chkRestoreOnWarn->isChecked()) {
        // raise() and activateWindow() do not show a hidden window, so the restore has to come
        // before them.
        actRestoreExecute();
        raise();
        activateWindow();
        PageControl1->setCurrentWidget(tsMainApp);
    }
    const auto icon = alert.error ? TrayIcon::BalloonIcon::Error : TrayIcon::BalloonIcon::Warning;
    CoolTrayIcon1->showBalloonHint(AlertTitle, alert.text, icon, AlertSeconds);
}
