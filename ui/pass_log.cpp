/*
 * Holds a finished pass until its diagnosis arrives and then appends both to the history as one
 * record. passEnded fills pending_, the panel's diagnosed signal completes it, and writePending is
 * the one way to the writer. Since writePending empties pending_ afterwards, a later signal or the
 * destructor finds nothing left to write twice.
 */
#include "ui/pass_log.h"

#include "ui/Main.h"
#include "ui/diagnosis_panel.h"
#include "ui/window_diagnosis.h"

PassLog::PassLog(TfrmMain& window, const std::string& path) : QObject(&window), window_(window), writer_(path)
{
    setObjectName(QStringLiteral("PassLog1"));
    if (DiagnosisPanel* panel = WindowDiagnosisPanel(window))
        connect(panel, &DiagnosisPanel::diagnosed, this, &PassLog::diagnosed);
}

PassLog::~PassLog()
{
    writePending(nullptr);
}

void PassLog::passEnded(history::PassKind kind, std::int64_t startMs, std::int64_t endMs,
                        const history::PassGrid& grid)
{
    // There is room for one pass only, so an earlier one still waiting is written before its place
    // is taken.
    writePending(nullptr);
    // The adapter's name is taken now, because another one may be chosen before the diagnosis
    // arrives.
    pending_ = Pending{kind, startMs, endMs, WindowFacts(window_).adapter, grid};
    // Without a panel no diagnosed signal can come, so the pass is written at once.
    if (!WindowDiagnosisPanel(window_))
        writePending(nullptr);
}

void PassLog::diagnosed(const diagnosis::Diagnosis& found)
{
    writePending(&found);
}

void PassLog::writePending(const diagnosis::Diagnosis* found)
{
    if (!pending_)
        return;
    const Pending& p = *pending_;
    writer_.append(history::RecordOfPass(p.kind, p.startMs, p.endMs, p.adapter, p.grid, found));
    pending_.reset();
}
