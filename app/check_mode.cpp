#include "app/check_mode.h"

#include "diagnosis/report_json.h"
#include "history/history_store.h"
#include "history/pass_from_grid.h"
#include "platform/core/message_pump.h"
#include "platform/core/service.h"
#include "platform/core/tick_count.h"
#include "ui/Main.h"
#include "ui/controls/dialogs.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"
#include "ui/diagnosis_panel.h"
#include "ui/window_diagnosis.h"
#include "ui/window_outcome.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

#include <iomanip>
#include <ostream>

namespace {

// Beyond the ping time-out that bounds every probe: threads starting, netlink reads.
constexpr int kProbeMarginMs = 5000;

// Rows by number, labelled as the page labels them.
const char* const kRowLabels[] = {"",      "Loop Back", "Local IP Address", "Host Name",  "Gateway",
                                  "DNS 1", "DNS 2",     "DHCP Server",      "Target URL"};

// Messages that would be boxes on a desktop are printed instead; any of them is an error.
struct PrintedDialogs final : Dialogs {
    explicit PrintedDialogs(std::ostream& err) : err_(err) {}
    void errorDialog(const QString& message) override { report(message); }
    void exceptionBox(const QString& message) override { report(message); }
    bool failed = false;

private:
    void report(const QString& message)
    {
        failed = true;
        err_ << "netkestrel: " << QString(message).replace('\r', "\n  ").toStdString() << '\n';
    }
    std::ostream& err_;
};

const char* stateName(int state)
{
    switch (state) {
    case psWaiting: return "waiting";
    case psPinging: return "pinging";
    case psFailed: return "FAILED";
    case psReplied: return "replied";
    case psNotApplicable: return "n/a";
    default: return "?";
    }
}

std::string field(const QLineEdit* edit) { return edit->text().toStdString(); }

void printConfiguration(const TfrmMain& w, std::ostream& out)
{
    const auto line = [&out](const char* label, const std::string& value) {
        out << "  " << std::left << std::setw(18) << label << value << '\n';
    };
    out << "Configuration\n";
    line("Host Name", field(w.edHostName));
    line("DNS 1", field(w.edDNS1));
    line("DNS 2", field(w.edDNS2));
    for (int i = 0; i < w.cboAdapter->count(); ++i)
        line(i == w.cboAdapter->currentIndex() ? "Adapter (chosen)" : "Adapter", w.cboAdapter->itemText(i).toStdString());
    line("Local IP Address", field(w.edLocalIP));
    line("Sub Net Mask", field(w.edSubNet));
    line("Gateway", field(w.edGateway));
    line("DHCP Server", field(w.edDHCP));
    line("Target URL", field(w.edTarget));
}

void printGrid(const TfrmMain& w, std::ostream& out)
{
    out << "\nTest\n";
    for (const int row : {3, 1, 2, 4, 5, 6, 7, 8}) { // in the order the page shows them
        const char* label = kRowLabels[row];
        out << "  " << row << "  " << std::left << std::setw(18) << label << std::setw(18)
            << PingTargets[row].toStdString();
        for (int column = 1; column <= 3; ++column)
            out << std::setw(9) << stateName(w.GetPingState(CellName(row, column)));
        out << '\n';
        for (int column = 1; column <= 3; ++column) {
            const QString id = CellName(row, column);
            if (w.GetPingState(id) == psNotApplicable)
                continue;
            out << "       " << column << ": " << w.pingPanel(id)->toolTip().replace("\r\n", " / ").toStdString() << '\n';
        }
    }
}

// The diagnosis that the pass started in the window's panel, once its probes have ended.
diagnosis::Diagnosis awaitDiagnosis(TfrmMain& w)
{
    DiagnosisPanel* panel = WindowDiagnosisPanel(w);
    const int limit = w.spinFixInRange(w.spinTimeOut) + kProbeMarginMs;
    const platform::DWORD start = platform::GetTickCount();
    for (;;) {
        const int elapsed = static_cast<int>(platform::GetTickCount() - start);
        if (!panel || !panel->pending() || elapsed >= limit)
            break;
        platform::WaitForMessages(limit - elapsed);
    }
    if (panel && !panel->pending() && panel->shown())
        return *panel->shown();
    return diagnosis::Diagnose(WindowFacts(w), WindowGrid(w), {}); // the probes did not end in time
}

void printDiagnosis(const diagnosis::Diagnosis& d, std::ostream& out)
{
    out << "\nDiagnosis\n  " << d.headline << '\n';
    for (const diagnosis::LayerResult& r : d.layers)
        out << "  " << std::left << std::setw(10) << diagnosis::LayerName(r.layer) << std::setw(16)
            << diagnosis::StateName(r.state) << std::setw(18) << r.host << r.text << '\n';
}

const char* cellWord(int state)
{
    switch (state) {
    case psFailed: return "failed";
    case psReplied: return "replied";
    case psNotApplicable: return "not-applicable";
    default: return "waiting";
    }
}

std::string jsonReport(const TfrmMain& w, const diagnosis::Diagnosis& d)
{
    std::vector<diagnosis::ReportRow> rows;
    for (int row = 1; row <= 8; ++row) {
        diagnosis::ReportRow entry{row, kRowLabels[row], PingTargets[row].toStdString(), {}};
        for (int column = 1; column <= 3; ++column) {
            const QString id = CellName(row, column);
            entry.cells[std::size_t(column - 1)] = {cellWord(w.GetPingState(id)), w.pingPanel(id)->toolTip().toStdString()};
        }
        rows.push_back(std::move(entry));
    }
    const diagnosis::Facts facts = WindowFacts(w);
    return diagnosis::ReportJson(d, rows, {facts.adapter, field(w.edLocalIP), field(w.edSubNet), field(w.edGateway),
                                           field(w.edDHCP)});
}

// The pass as the history keeps it; a store that cannot take it is said on standard error and
// changes nothing else.
void recordPass(const TfrmMain& w, const diagnosis::Diagnosis& d, std::int64_t startMs, std::int64_t endMs,
                std::ostream& err)
{
    const history::PassRecord pass =
        history::RecordOfPass(history::PassKind::Check, startMs, endMs, WindowFacts(w).adapter, WindowPassGrid(w), &d);
    history::PassRecorder recorder;
    if (const auto said = recorder.record(pass))
        err << "netkestrel: " << history::NoticeText(*said) << '\n';
}

} // namespace

int runCheck(std::ostream& out, std::ostream& err)
{
    PrintedDialogs dialogs(err);
    platform::ScopedService<Dialogs> printed(dialogs);
    TfrmMain window;
    window.FormStorage1->onShow();        // the stored preferences, as at the first show
    window.FormStorage1->setActive(false); // a check never saves
    RunHandler([&] { window.RefreshInfo(); });
    if (dialogs.failed)
        return 2;
    const std::int64_t startMs = history::NowMs();
    window.actTestExecute();
    const std::int64_t endMs = history::NowMs();
    const diagnosis::Diagnosis found = awaitDiagnosis(window);
    if (!QCoreApplication::arguments().contains(QStringLiteral("--no-history")))
        recordPass(window, found, startMs, endMs, err);
    const PassOutcome outcome = WindowOutcome(window);
    const bool reported = outcome.reported();
    if (QCoreApplication::arguments().contains(QStringLiteral("--json"))) {
        out << jsonReport(window, found) << '\n';
        return dialogs.failed ? 2 : reported ? 1 : 0;
    }
    printConfiguration(window, out);
    printGrid(window, out);
    printDiagnosis(found, out);
    if (reported)
        out << '\n' << QString::fromStdString(outcome.failedHosts).replace("\r\n", "\n  ").toStdString() << '\n';
    else
        out << "\nNo row reported.\n";
    return dialogs.failed ? 2 : reported ? 1 : 0;
}
