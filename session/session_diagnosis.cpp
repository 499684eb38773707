// The session's diagnosis after a pass, the alert, and the pass's way into the history.

#include "session/pass_session.h"

#include "diagnosis/evidence.h"
#include "history/history_store.h"
#include "history/pass_writer.h"
#include "netconfig/conIPConfig.h"
#include "platform/threads/synchronize.h"

#include <system_error>
#include <thread>

// What a probe thread reaches the session through, read and emptied on the main thread only.
struct PassSession::Mailbox {
    PassSession* session = nullptr;
};

// A pass kept at its end until its diagnosis comes.
struct PassSession::PendingPass {
    history::PassKind kind;
    std::int64_t startMs;
    std::int64_t endMs;
    std::string adapter;
    PassGrid grid;
};

PassSession::PassSession(QObject* parent) : QObject(parent), mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->session = this;
}

PassSession::~PassSession()
{
    mailbox_->session = nullptr;
    writePending(nullptr);
}

void PassSession::evaluate()
{
    const Preferences p = preferences();
    const AlertRules rules = p.alertRules();
    const PassOutcome outcome = EvaluatePass(grid_.states(), grid_.targetTexts(), p.warnSensitivity);
    const AlertDecision decision = NextAlert(alertState_, {outcome, grid_.slowestReplies(), manual_}, rules);
    PassAlert said{decision.warns, decision.balloon, decision.recovered, outcome.reported(), {}};
    if (decision.warns)
        said.text = AlertText(outcome, decision.slowRows, grid_.targetTexts(), rules.slowerThanMs.value_or(0));
    emit alert(said);
    emit passEnded(outcome);
}

void PassSession::diagnose(const diagnosis::Facts& facts, const diagnosis::Grid& grid, int timeoutMs,
                           std::shared_ptr<diagnosis::Evidence> evidence, const diagnosis::RowTimes& slowestMs)
{
    if (!evidence)
        evidence = std::make_shared<diagnosis::Evidence>(facts, timeoutMs);
    const int generation = ++generation_;
    diagnosisPending_ = true;
    emit diagnosisStarted();
    platform::WatchApplication(); // so that a hand-off at the program's end is let go
    try {
        std::thread([facts, grid, evidence, slowestMs, generation, mailbox = mailbox_] {
            const diagnosis::Diagnosis result = diagnosis::Diagnose(facts, grid, evidence->finish(grid, slowestMs));
            platform::Synchronize([&] {
                if (PassSession* session = mailbox->session)
                    session->deliver(result, generation);
            });
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the grid still stands; the diagnosis comes without probes.
        deliver(diagnosis::Diagnose(facts, grid, {}), generation);
    }
}

void PassSession::acceptDiagnosis(const diagnosis::Diagnosis& result)
{
    deliver(result, ++generation_);
}

void PassSession::deliver(const diagnosis::Diagnosis& result, int generation)
{
    if (generation != generation_)
        return; // a newer pass has asked since
    diagnosisPending_ = false;
    lastDiagnosis_ = result;
    writePending(&result);
    emit diagnosed(result);
}

void PassSession::keepHistory(const std::string& path)
{
    writer_ = std::make_unique<history::PassWriter>(path);
}

void PassSession::flushHistory()
{
    if (writer_)
        writer_->flush();
}

// A pass ends: the one before it is written without the diagnosis it never got.
void PassSession::keepPass(std::int64_t startMs)
{
    if (!writer_)
        return;
    writePending(nullptr);
    const history::PassKind kind = manual_ ? kind_ : history::PassKind::Automatic;
    pending_ = std::make_unique<PendingPass>(PendingPass{kind, startMs, history::NowMs(), facts().adapter, grid_});
}

void PassSession::writePending(const diagnosis::Diagnosis* found)
{
    if (!pending_ || !writer_)
        return;
    const PendingPass& p = *pending_;
    writer_->append(p.grid.record(p.kind, p.startMs, p.endMs, p.adapter, found));
    pending_.reset();
}

QString AlertText(const PassOutcome& outcome, const std::vector<int>& slowRows, const PassTargets& targets,
                  int slowerThanMs)
{
    QString text = QString::fromStdString(outcome.failedHosts);
    if (slowRows.empty())
        return text;
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    text += QStringLiteral("The following hosts took longer than %1 ms to reply").arg(slowerThanMs);
    for (int row : slowRows)
        text += QStringLiteral("\r\n") + QString::fromStdString(targets[std::size_t(row)]);
    return text;
}
