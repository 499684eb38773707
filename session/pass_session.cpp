#include "session/pass_session.h"

#include "diagnosis/evidence.h"
#include "history/history_store.h"
#include "history/pass_writer.h"
#include "netconfig/conIPConfig.h"
#include "pingtest/PingThread.h"
#include "pingtest/ping_workers.h"
#include "platform/core/message_pump.h"
#include "platform/core/tick_count.h"
#include "platform/messages/thread_queue.h"
#include "platform/threads/synchronize.h"
#include "platform/threads/thread.h"
#include "session/config_fields.h"

#include <QPointer>

#include <cstdint>

namespace {

constexpr int PacingMs = 125;
// A sweep that starts nothing sleeps until the next event (a hand-off, a timer, a user action);
// the bound only guards against a wake-up that never comes.
constexpr int IdleWaitMs = 1000;

diagnosis::RowTimes SlowestOf(const PassGrid& grid)
{
    diagnosis::RowTimes times = diagnosis::NoRowTimes();
    const RowReplyMs slowest = grid.slowestReplies();
    for (std::size_t row = 0; row < times.size() && row < slowest.size(); ++row)
        times[row] = slowest[row].value_or(-1);
    return times;
}

} // namespace

void PassSession::openConfig() { config_ = std::make_unique<TconIPConfig>(); }

void PassSession::freeConfig() { config_.reset(); }

diagnosis::Facts PassSession::facts() const
{
    diagnosis::Facts facts = FactsOf(config_.get(), chosenAdapter_, grid_.target(diagnosis::TargetRow));
    facts.slowMs = preferences().alertRules().slowerThanMs.value_or(0);
    facts.checkAddress = preferences().checkAddress.trimmed().toStdString();
    return facts;
}

PassOutcome PassSession::outcome() const
{
    return EvaluatePass(grid_.states(), grid_.targetTexts(), preferences().warnSensitivity);
}

Preferences PassSession::preferences() const
{
    return (preferenceSource_ ? preferenceSource_() : preferences_).clamped();
}

void PassSession::setCell(int row, int column, int state, const QString& hint, std::optional<std::uint32_t> replyMs)
{
    grid_.set(row, column, {state, hint, replyMs});
    if (state == psFailed && evidence_)
        evidence_->rowFailed(row);
    else if (state == psReplied && evidence_)
        evidence_->rowReplied(row, replyMs ? static_cast<int>(*replyMs) : 0);
    emit cellChanged(row, column);
    // Paint the new colour now, even in the middle of a test pass.
    platform::ProcessMessages();
}

void PassSession::reset()
{
    GridTargets targets = targetSource_ ? targetSource_() : grid_.targets();
    targets[1] = QStringLiteral("127.0.0.1");
    grid_.setTargets(targets);
    for (int row = 1; row <= GridRows; ++row) {
        const bool applicable = grid_.applicable(row);
        for (int column = 1; column <= GridColumns; ++column) {
            if (applicable)
                setCell(row, column, psWaiting, QStringLiteral("Waiting..."));
            else
                setCell(row, column, psNotApplicable, QStringLiteral("NA"));
        }
    }
}

void PassSession::runManual(history::PassKind kind)
{
    manual_ = true;
    kind_ = kind;
    // The reset processes messages: a timer tick in it must find a pass already under way.
    testing_ = true;
    reset();
    run();
    manual_ = false;
}

void PassSession::runTimed()
{
    if (testing_)
        return;
    testing_ = true;
    reset();
    run();
}

void PassSession::run()
{
    const std::int64_t startMs = history::NowMs();
    testing_ = true;
    evidence_ = std::make_shared<diagnosis::Evidence>(facts(), preferences().timeOutMs);
    emit sweeping(true);
    for (;;) {
        platform::ProcessMessages();
        bool started = false;
        if (sweep(started) || closing_)
            break;
        if (!started)
            platform::WaitForMessages(IdleWaitMs);
    }
    emit sweeping(false);
    if (!closing_) {
        evaluate();
        // Kept before the diagnosis is asked for: without a thread to spare it comes at once.
        keepPass(startMs);
        // No reply from the loop-back: the engine says whether pings may be sent at all. Asked here,
        // where the pass's own engine still stands.
        if (!grid_.slowestReplies()[std::size_t(diagnosis::LoopbackRow)])
            evidence_->askPingsAllowed();
        diagnose(facts(), grid_.diagnosisGrid(), preferences().timeOutMs, evidence_, SlowestOf(grid_));
    }
    evidence_.reset();
    testing_ = false;
}

// One sweep over the rows; true when every cell was final. started tells whether it began any.
bool PassSession::sweep(bool& started)
{
    bool allDone = true;
    started = false;
    for (int row = 1; row <= GridRows; ++row) {
        int column = 1;
        while (column <= GridColumns && grid_.cell(row, column).state > psPinging)
            ++column;
        if (column > GridColumns)
            continue;
        allDone = false;
        if (grid_.cell(row, column).state == psPinging)
            continue;
        setCell(row, column, psPinging, QStringLiteral("Pinging ") + grid_.target(row) + QStringLiteral(" ..."));
        started = true;
        if (!closing_)
            startWorker(row, column);
        if (!closing_)
            Delay(PacingMs);
    }
    return allDone;
}

void PassSession::startWorker(int row, int column)
{
    TPingThread* worker = NewPingThread();
    threadIds_.push_back(worker->ThreadID());
    worker->setFreeOnTerminate(true);
    // A session freed before the hand-off (never the case in the program, possible in tests)
    // is not touched.
    worker->OnTerminate = [session = QPointer<PassSession>(this)](platform::TThread* sender) {
        if (session)
            session->workerEnded(static_cast<TPingThread*>(sender));
    };
    const Preferences p = preferences();
    worker->setCellID(CellId(row, column));
    worker->setHost(grid_.target(row).toStdString());
    worker->setPingSize(p.pingSize);
    worker->setPingTimeout(p.timeOutMs);
    worker->setPingTTL(p.ttl);
    worker->Start();
}

void PassSession::workerEnded(TPingThread* sender)
{
    if (platform::ApplicationTerminated())
        return;
    // A worker that hands off is ending: the close need not reach it, so only workers still out
    // are kept.
    std::erase(threadIds_, sender->ThreadID());
    const auto cell = ParseCellName(QString::fromStdString(sender->CellID()));
    if (cell)
        setCell(cell->first, cell->second, sender->ResultState(), QString::fromStdString(sender->ResultText()),
                sender->ReplyMs());
}

void PassSession::close()
{
    closing_ = true;
    // Identifiers are never reused, but a finished worker has no queue to take the message.
    for (const platform::DWORD id : threadIds_)
        if (platform::ThreadIsRunning(id))
            platform::PostThreadMessage(id, platform::WM_QUIT, 0, 0);
    threadIds_.clear();
}

void PassSession::Delay(int milliseconds)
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
