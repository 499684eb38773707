#pragma once
// PassSession: one run of the program's checks, without a window. It owns the model (the grid
// with its targets, the configuration snapshot, the chosen adapter), runs a pass (the sweep and
// the ping workers, the testing and closing flags, the alert state), asks for the diagnosis on a
// thread of its own and keeps each evaluated pass in the history. The window and `--check` read
// the model and follow its signals; nothing here reads a widget.
//
// A pass runs on the main thread and processes messages while it waits, as the window always
// did: a cell's change is in the model, and signalled, before messages are processed.

#include "history/pass_record.h"
#include "pingtest/alert_rules.h"
#include "platform/core/win_types.h"
#include "session/pass_grid.h"
#include "session/preferences.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TconIPConfig;
class TPingThread;

namespace diagnosis {
class Evidence;
}

namespace history {
class PassWriter;
}

// What the alert rules decided at the end of a pass, in the words the tray shows.
struct PassAlert {
    bool warns = false;     // the tray shows the failure: its image and `text` as its hint
    bool balloon = false;   // the alert balloon, and the restore when chosen
    bool recovered = false; // the balloon that tells a warning has ended
    bool error = false;     // a host did not answer; slow replies alone are a warning
    QString text;           // the failed hosts, then the slow ones
};

class PassSession : public QObject {
    Q_OBJECT
public:
    explicit PassSession(QObject* parent = nullptr);
    ~PassSession() override;

    // The model.
    const PassGrid& grid() const { return grid_; }
    // The configuration snapshot: opened by the window's creation, freed at its close.
    TconIPConfig* config() const { return config_.get(); }
    void openConfig();
    void freeConfig();
    void setChosenAdapter(int index) { chosenAdapter_ = index; }
    diagnosis::Facts facts() const;
    PassOutcome outcome() const;

    // Where the targets and the preferences come from, read at each use (the window's fields
    // may change during a pass); without a source, the values last set.
    void setTargetSource(std::function<GridTargets()> source) { targetSource_ = std::move(source); }
    void setPreferenceSource(std::function<Preferences()> source) { preferenceSource_ = std::move(source); }
    void setPreferences(const Preferences& p) { preferences_ = p; }
    Preferences preferences() const;

    // A cell's new state: the model first, then cellChanged, then pending messages are processed.
    void setCell(int row, int column, int state, const QString& hint,
                 std::optional<std::uint32_t> replyMs = std::nullopt);
    // The targets read again; every cell waiting, or not applicable.
    void reset();

    // A pass the user asked for; `kind` says how the history keeps it.
    void runManual(history::PassKind kind = history::PassKind::Manual);
    // A pass of the timer; dropped while one runs.
    void runTimed();
    // The sweep until every cell is final or the session closes, then the evaluation.
    void run();
    void workerEnded(TPingThread* sender);
    // The close: no worker starts any more, every worker out is asked to quit.
    void close();
    // Waits the given time, processing messages; the tick count wraps as it does.
    static void Delay(int milliseconds);

    bool testing() const { return testing_; }
    bool manual() const { return manual_; }
    bool closing() const { return closing_; }
    const std::vector<platform::DWORD>& workers() const { return threadIds_; }

    // The diagnosis, run on a thread of its own; only the newest one asked for is delivered. The
    // evidence is the pass's own, gathered since it began; without it the probes start now.
    void diagnose(const diagnosis::Facts& facts, const diagnosis::Grid& grid, int timeoutMs,
                  std::shared_ptr<diagnosis::Evidence> evidence = {},
                  const diagnosis::RowTimes& slowestMs = diagnosis::NoRowTimes());
    // A diagnosis made elsewhere (probes that did not end in time) taken as the newest one.
    void acceptDiagnosis(const diagnosis::Diagnosis& result);
    bool diagnosisPending() const { return diagnosisPending_; }
    const std::optional<diagnosis::Diagnosis>& lastDiagnosis() const { return lastDiagnosis_; }

    // Each evaluated pass goes into the store at `path` from now on; it is written once its
    // diagnosis comes, or without one when a newer pass or the session's end comes first.
    void keepHistory(const std::string& path);
    // Returns once every pass handed to the writer is written or given up.
    void flushHistory();

signals:
    void cellChanged(int row, int column);
    // A sweep begins (true) or has ended (false), before its evaluation.
    void sweeping(bool on);
    void alert(const PassAlert& alert);
    void passEnded(const PassOutcome& outcome);
    void diagnosisStarted();
    void diagnosed(const diagnosis::Diagnosis& result);

private:
    struct Mailbox;
    struct PendingPass;
    bool sweep(bool& started);
    void startWorker(int row, int column);
    void evaluate();
    void deliver(const diagnosis::Diagnosis& result, int generation);
    void keepPass(std::int64_t startMs);
    void writePending(const diagnosis::Diagnosis* found);

    PassGrid grid_;
    std::unique_ptr<TconIPConfig> config_;
    int chosenAdapter_ = -1;
    std::function<GridTargets()> targetSource_;
    std::function<Preferences()> preferenceSource_;
    Preferences preferences_;

    std::vector<platform::DWORD> threadIds_;
    bool closing_ = false;
    bool manual_ = false;
    bool testing_ = false;
    history::PassKind kind_ = history::PassKind::Automatic;
    AlertState alertState_; // what the alert rules remember from the passes before

    std::shared_ptr<diagnosis::Evidence> evidence_; // the running pass's, from its start
    std::shared_ptr<Mailbox> mailbox_;
    int generation_ = 0;
    bool diagnosisPending_ = false;
    std::optional<diagnosis::Diagnosis> lastDiagnosis_;

    std::unique_ptr<PendingPass> pending_;
    std::unique_ptr<history::PassWriter> writer_;
};

// The tray's hint and the balloon's text for a pass that warns: the failed hosts, then the hosts
// whose replies took longer than the bound.
QString AlertText(const PassOutcome& outcome, const std::vector<int>& slowRows, const PassTargets& targets,
                  int slowerThanMs);
