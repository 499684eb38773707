#include "ui/Main.h"

#include "pingtest/PingThread.h"
#include "pingtest/ping_workers.h"
#include "platform/core/message_pump.h"
#include "platform/core/tick_count.h"
#include "platform/messages/thread_queue.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread.h"
#include "ui/controls/about_box.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"
#include "ui/pass_log.h"
#include "ui/window_diagnosis.h"
#include "ui/window_outcome.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdint>

namespace {

constexpr int PacingMs = 125;
// A sweep that starts nothing sleeps until the next event (a hand-off, a timer, a user action);
// the bound only guards against a wake-up that never comes.
constexpr int IdleWaitMs = 1000;

const QString AlertTitle = QStringLiteral("Netkestrel - Alert");
const QString RecoveredTitle = QStringLiteral("Netkestrel - Recovered");
const QString RecoveredText = QStringLiteral("The connection works again");
constexpr int AlertSeconds = 60;

void setTestControlsEnabled(TfrmMain& w, bool on)
{
    w.edTarget->setEnabled(on);
    w.actPopulate->setEnabled(on);
    w.actTest->setEnabled(on);
    w.actRelease->setEnabled(on && !w.FDhcpWaiting);
    w.actRenew->setEnabled(on && !w.FDhcpWaiting);
}

QString idleHint(const TfrmMain& w)
{
    return w.LMDAboutDlg1->Appname() + QStringLiteral("\r\n") + w.LMDAboutDlg1->Version();
}

void startWorker(TfrmMain& w, int row, int column)
{
    TPingThread* worker = NewPingThread();
    w.FThreadIDs.push_back(worker->ThreadID());
    worker->setFreeOnTerminate(true);
    // A window freed before the hand-off (never the case in the program, possible in tests)
    // is not touched.
    worker->OnTerminate = [window = QPointer<TfrmMain>(&w)](platform::TThread* sender) {
        if (window)
            window->PingThreadTerminate(static_cast<TPingThread*>(sender));
    };
    worker->setCellID(CellId(row, column));
    worker->setHost(PingTargets[row].toStdString());
    worker->setPingSize(w.spinFixInRange(w.spinSize));
    worker->setPingTimeout(w.spinFixInRange(w.spinTimeOut));
    worker->setPingTTL(w.spinFixInRange(w.spinTTL));
    worker->Start();
}

// One sweep over the rows; true when every cell was final. started tells whether it began any.
bool sweep(TfrmMain& w, bool& started)
{
    bool allDone = true;
    started = false;
    for (int row = 1; row <= GridRows; ++row) {
        int column = 1;
        while (column <= GridColumns && w.GetPingState(CellName(row, column)) > psPinging)
            ++column;
        if (column > GridColumns)
            continue;
        allDone = false;
        if (w.GetPingState(CellName(row, column)) == psPinging)
            continue;
        w.PingFeedBack(CellName(row, column), psPinging,
                       QStringLiteral("Pinging ") + PingTargets[row] + QStringLiteral(" ..."));
        started = true;
        if (!w.FClosing)
            startWorker(w, row, column);
        if (!w.FClosing)
            w.Delay(PacingMs);
    }
    return allDone;
}

void tellRecovery(TfrmMain& w)
{
    w.CoolTrayIcon1->showBalloonHint(RecoveredTitle, RecoveredText, TrayIcon::BalloonIcon::Info, AlertSeconds);
}

void evaluateAndAlert(TfrmMain& w, const history::PassGrid& grid)
{
    const AlertRules rules = WindowAlertRules(w);
    const AlertPass pass{EvaluatePass(grid.states, grid.targets, w.spinFixInRange(w.spinWarnSensitivity)),
                         SlowestReplies(grid), w.FManualTest};
    const AlertDecision decision = NextAlert(w.FAlertState, pass, rules);
    if (!decision.warns) {
        w.CoolTrayIcon1->setIconIndex(TrayIdle);
        w.CoolTrayIcon1->setHint(idleHint(w));
        if (decision.recovered)
            tellRecovery(w);
        return;
    }
    const QString text = AlertText(pass.outcome, decision.slowRows, grid.targets, rules.slowerThanMs.value_or(0));
    w.CoolTrayIcon1->setIconIndex(TrayFailed);
    w.CoolTrayIcon1->setHint(text);
    if (!decision.balloon)
        return;
    if (w.chkRestoreOnWarn->isChecked()) {
        w.actRestoreExecute();
        w.raise();
        w.activateWindow();
        w.PageControl1->setCurrentWidget(w.tsMainApp);
    }
    // Slow replies alone are a warning; a host that does not answer is an error.
    const auto icon = pass.outcome.reported() ? TrayIcon::BalloonIcon::Error : TrayIcon::BalloonIcon::Warning;
    w.CoolTrayIcon1->showBalloonHint(AlertTitle, text, icon, AlertSeconds);
}

} // namespace

void TfrmMain::actTestExecute()
{
    FManualTest = true;
    // The reset processes messages: a timer tick in it must find a pass already under way.
    FTesting = true;
    ResetPingFeedBack();
    DoThatPingThing();
    FManualTest = false;
}

void TfrmMain::timTestyTimer()
{
    if (FTesting)
        return;
    FTesting = true;
    ResetPingFeedBack();
    DoThatPingThing();
}

void TfrmMain::sbAutomaticClick()
{
    // Enabling a running timer leaves its count alone.
    if (!sbAutomatic->isChecked())
        timTesty->stop();
    else if (!timTesty->isActive())
        timTesty->start();
}

void TfrmMain::DoThatPingThing()
{
    const std::int64_t startMs = history::NowMs();
    FTesting = true;
    CoolTrayIcon1->setIconIndex(TrayTesting);
    setTestControlsEnabled(*this, false);
    for (;;) {
        platform::ProcessMessages();
        bool started = false;
        if (sweep(*this, started) || FClosing)
            break;
        if (!started)
            platform::WaitForMessages(IdleWaitMs);
    }
    setTestControlsEnabled(*this, true);
    if (!FClosing) {
        const history::PassGrid grid = WindowPassGrid(*this);
        evaluateAndAlert(*this, grid);
        // Kept before the diagnosis is asked for: without a thread to spare it comes at once.
        if (FPassLog)
            FPassLog->passEnded(FManualTest ? history::PassKind::Manual : history::PassKind::Automatic, startMs,
                                history::NowMs(), grid);
        DiagnoseAfterPass(*this);
    }
    FTesting = false;
}

void TfrmMain::Delay(int milliseconds)
{
    const platform::DWORD start = platform::GetTickCount();
    for (;;) {
        const platform::DWORD now = platform::GetTickCount();
        platform::ProcessMessages();
        const int elapsed = static_cast<std::int32_t>(now - start);
        if (elapsed >= milliseconds)
            return;
        platform::WaitForMessages(milliseconds - elapsed);
    }
}

void TfrmMain::PingThreadTerminate(TPingThread* sender)
{
    if (platform::ApplicationTerminated())
        return;
    // A worker that hands off is ending: the close query need not reach it, so only workers
    // still out are kept.
    std::erase(FThreadIDs, sender->ThreadID());
    PingFeedBack(QString::fromStdString(sender->CellID()), sender->ResultState(),
                 QString::fromStdString(sender->ResultText()), sender->ReplyMs());
}

void TfrmMain::FormCloseQuery(bool&)
{
    FClosing = true;
    // Identifiers are never reused, but a finished worker has no queue to take the message.
    for (const platform::DWORD id : FThreadIDs)
        if (platform::ThreadIsRunning(id))
            platform::PostThreadMessage(id, platform::WM_QUIT, 0, 0);
    FThreadIDs.clear();
}
