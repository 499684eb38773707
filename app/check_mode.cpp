/*
 * Runs one test pass without a window and turns its outcome into text, JSON or metrics. runPass
 * loads the preferences, refreshes the configuration, picks an adapter and gathers all of it in a
 * PageFields, from which the session then takes its ping targets. Once the pass is started,
 * awaitDiagnosis waits for its result, and the printers read the page, the session's grid and the
 * diagnosis. Text and JSON are written inside runPass, while metrics are left to runCheck, because
 * they also describe a run that stopped early.
 */
#include "app/check_mode.h"

#include "app/check_report.h"
#include "app/metrics_file.h"
#include "diagnosis/report_json.h"
#include "diagnosis/report_prometheus.h"
#include "history/history_store.h"
#include "netconfig/conIPConfig.h"
#include "platform/core/message_pump.h"
#include "platform/core/tick_count.h"
#include "session/config_fields.h"
#include "session/pass_session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <ostream>

namespace {

// Beyond the ping time-out that bounds every probe: threads starting, netlink reads.
constexpr int kProbeMarginMs = 5000;

// The page's fields as Populate fills them, and the adapters its box lists.
struct PageFields {
    HostFields host;
    QStringList adapters;
    // Used as an index into `adapters` and into the configuration's own adapters, so both lists
    // have to keep the same order. At -1 `adapter` stays as default-constructed.
    int chosen = -1;
    AdapterFields adapter;
    QString target;
};

// An error that the window would show in a box; any of them makes the exit code 2.
void report(std::ostream& err, const std::exception& e)
{
    // A carriage return becomes a new line with two blanks of indent: "a\rb" prints "a" and, below
    // it, "  b". Left in place it would move the terminal's cursor back over the text.
    err << "netkestrel: " << QString::fromStdString(e.what()).replace('\r', "\n  ").toStdString() << '\n';
}

// The settings store's key of the window, named after the program as the window's store names it.
Preferences storedPreferences()
{
    // completeBaseName drops only the last suffix, so a binary named tool.v2.bin reads from
    // Software\tool.v2. A renamed binary looks under another key.
    const std::string app = "Software\\" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    return LoadPreferences(app, app + "\\TfrmMain");
}

// The adapter box's entry named as the box shows it, or by its interface name; -1 for none.
int adapterNamed(const TconIPConfig& config, const QStringList& shown, const std::string& name)
{
    // The shown names go first: a text that fits one adapter's shown name and another's interface
    // name selects by the shown one. With duplicates the first match wins.
    const int index = int(shown.indexOf(QString::fromStdString(name)));
    if (index >= 0)
        return index;
    for (int i = 0; i < config.AdapterCount(); ++i)
        if (config.Adapters(i)->AdapterName() == name)
            return i;
    return -1;
}

PageFields populate(const TconIPConfig& config, const QString& target, int chosen)
{
    // `chosen` must be -1 or a valid adapter index; it is not checked against the count here.
    PageFields page;
    page.host = HostFieldsOf(config);
    page.adapters = AdapterNames(config);
    page.chosen = chosen;
    if (page.chosen >= 0)
        page.adapter = AdapterFieldsOf(*config.Adapters(page.chosen));
    page.target = target;
    return page;
}

GridTargets targetsOf(const PageFields& page)
{
    // Matched by position alone, and each is a QString, so two swapped values would still compile
    // but put the wrong host under a row's name. The first two stay empty, as no field of the page
    // supplies them.
    return {QString(),          QString(),          page.adapter.localIp, page.host.hostName, page.adapter.gateway,
            page.host.dns1,     page.host.dns2,     page.adapter.dhcp,    page.target};
}

const char* stateName(int state)
{
    // Waiting and pinging have names too, since the grid is printed as it stands even when
    // awaitDiagnosis gave up on the probes.
    switch (state) {
    case psWaiting: return "waiting";
    case psPinging: return "pinging";
    case psFailed: return "FAILED";
    case psReplied: return "replied";
    case psNotApplicable: return "n/a";
    default: return "?";
    }
}

void printConfiguration(const PageFields& page, std::ostream& out)
{
    // Collected before printing, because the width of the label column depends on the longest
    // label.
    std::vector<std::vector<std::string>> lines;
    const auto line = [&lines](const char* label, const QString& value) { lines.push_back({label, value.toStdString()}); };
    line("Host Name", page.host.hostName);
    line("DNS 1", page.host.dns1);
    line("DNS 2", page.host.dns2);
    for (int i = 0; i < page.adapters.size(); ++i)
        line(i == page.chosen ? "Adapter (chosen)" : "Adapter", page.adapters[i]);
    line("Local IP Address", page.adapter.localIp);
    line("Sub Net Mask", page.adapter.subNet);
    line("Gateway", page.adapter.gateway);
    line("DHCP Server", page.adapter.dhcp);
    line("Target URL", page.target);
    out << "\nConfiguration\n";
    for (const std::string& text : Columns(lines, "  "))
        out << text << '\n';
}

void printGrid(const PassGrid& grid, std::ostream& out)
{
    std::vector<std::vector<std::string>> rows;
    // RowsAsShown sets only the order of printing; the number in the first cell remains the grid's
    // own row number.
    for (const int row : RowsAsShown) {
        std::vector<std::string> cells{std::to_string(row), GridRowNames[std::size_t(row)], grid.target(row).toStdString()};
        for (int column = 1; column <= GridColumns; ++column)
            cells.push_back(stateName(grid.cell(row, column).state));
        rows.push_back(std::move(cells));
    }
    const std::vector<std::string> lines = Columns(rows, "  ");
    out << "\nTest\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i] << '\n';
        // Columns returns one line per row in the order given, so line i still belongs to entry i
        // of RowsAsShown.
        const int row = RowsAsShown[i];
        std::vector<std::vector<std::string>> hints;
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& cell = grid.cell(row, column);
            // A hint of several lines is joined here, "a\r\nb" becoming "a / b"; Columns would
            // otherwise turn the two control characters into plain blanks. A row with no
            // applicable cell gets no hint lines.
            if (cell.state != psNotApplicable)
                hints.push_back({std::to_string(column) + ":", QString(cell.hint).replace("\r\n", " / ").toStdString()});
        }
        for (const std::string& hint : Columns(hints, "       "))
            out << hint << '\n';
    }
}

// The diagnosis that the pass asked for, once its probes have ended; without probes when they
// did not end in time.
diagnosis::Diagnosis awaitDiagnosis(PassSession& session)
{
    // With a time-out of 3000 ms the wait lasts at most about 8000 ms.
    const int limit = session.preferences().timeOutMs + kProbeMarginMs;
    const platform::DWORD start = platform::GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps: from 5 ticks before the
        // wrap to 10 after it gives 15.
        const int elapsed = static_cast<int>(platform::GetTickCount() - start);
        if (!session.diagnosisPending() || elapsed >= limit)
            break;
        // A wake-up need not mean that the pass has ended, so the loop checks again and waits only
        // for the rest: 5000 ms when 3000 of 8000 are gone. The check above keeps this argument
        // above zero.
        platform::WaitForMessages(limit - elapsed);
    }
    // Covers a pass that ended without a diagnosis as well as one that ran out of time, so that
    // the dereference below has a value to return.
    if (session.diagnosisPending() || !session.lastDiagnosis())
        session.acceptDiagnosis(diagnosis::Diagnose(session.facts(), session.grid().diagnosisGrid(), {}));
    return *session.lastDiagnosis();
}

const char* cellWord(int state)
{
    // A cell still being pinged is reported as waiting, so a reader of the JSON meets four words,
    // not the six of stateName.
    switch (state) {
    case psFailed: return "failed";
    case psReplied: return "replied";
    case psNotApplicable: return "not-applicable";
    default: return "waiting";
    }
}

std::string jsonReport(const PassSession& session, const PageFields& page, const diagnosis::Diagnosis& d)
{
    const PassGrid& grid = session.grid();
    std::vector<diagnosis::ReportRow> rows;
    // In order of row number, not in the RowsAsShown order of the printed grid.
    for (int row = 1; row <= GridRows; ++row) {
        diagnosis::ReportRow entry{row, GridRowNames[std::size_t(row)], grid.target(row).toStdString(), {}};
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& cell = grid.cell(row, column);
            // Grid columns count from 1 and the report's cells from 0. The hint keeps its line
            // breaks here, unlike in printGrid.
            entry.cells[std::size_t(column - 1)] = {cellWord(cell.state), cell.hint.toStdString()};
        }
        rows.push_back(std::move(entry));
    }
    return diagnosis::ReportJson(d, rows,
                                 {session.facts().adapter, page.adapter.localIp.toStdString(),
                                  page.adapter.subNet.toStdString(), page.adapter.gateway.toStdString(),
                                  page.adapter.dhcp.toStdString()});
}

// Each row's pings for the metrics: the cells that replied or failed were sent; times of replies.
std::vector<diagnosis::MetricsRow> metricsRows(const PassGrid& grid)
{
    std::vector<diagnosis::MetricsRow> rows;
    for (int row = 1; row <= GridRows; ++row) {
        diagnosis::MetricsRow entry{row, 0, 0, std::nullopt};
        double totalMs = 0;
        int timed = 0;
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& cell = grid.cell(row, column);
            // Each comparison adds 0 or 1. Cells that are waiting, being pinged or not applicable
            // count as neither sent nor replied.
            entry.sent += cell.state == psReplied || cell.state == psFailed;
            entry.replies += cell.state == psReplied;
            // A reply without a measured time still counts as a reply but stays out of the mean;
            // taken as 0 it would drag a single 10 ms reply down to 5.
            if (cell.state == psReplied && cell.replyMs) {
                totalMs += *cell.replyMs;
                ++timed;
            }
        }
        // Without a timed reply the mean stays empty, which avoids a division by zero and a
        // misleading time of 0 ms.
        if (timed > 0)
            entry.meanRttMs = totalMs / timed;
        rows.push_back(entry);
    }
    return rows;
}

// What a pass that ran leaves for the metrics.
struct PassResult {
    diagnosis::Diagnosis found;
    std::vector<diagnosis::MetricsRow> rows;
};

// The check up to its report: printed here for a person or as JSON; for the metrics, kept in `ran`.
int runPass(const CommandLine& line, std::ostream& out, std::ostream& err, std::optional<PassResult>& ran)
{
    // The session ends with this function, so whatever the metrics need is copied into `ran`. The
    // early returns of 2 leave `ran` empty.
    PassSession session;
    session.openConfig();
    // As the window's first show and Populate would: each failure said, then the exit.
    bool failed = false;
    Preferences stored;
    try {
        stored = storedPreferences();
    } catch (const std::exception& e) {
        report(err, e);
        failed = true;
    }
    try {
        session.config()->Refresh();
    } catch (const std::exception& e) {
        report(err, e);
        failed = true;
    }
    if (failed)
        return 2;
    const TconIPConfig& config = *session.config();
    const QStringList shown = AdapterNames(config);
    // The first adapter by default, or none when the list is empty; a missing adapter is an error
    // only if one was asked for by name.
    int chosen = shown.isEmpty() ? -1 : 0;
    if (!line.adapter.empty()) {
        chosen = adapterNamed(config, shown, line.adapter);
        if (chosen < 0) {
            err << "netkestrel: no adapter named \"" << line.adapter << "\"; the adapters are: "
                << (shown.isEmpty() ? QStringLiteral("(none)") : shown.join(QStringLiteral(", "))).toStdString() << '\n';
            return 2;
        }
    }
    // Set before the pass starts; awaitDiagnosis also reads its time-out back from these
    // preferences.
    session.setPreferences(stored);
    const PageFields page = populate(config, stored.target, chosen);
    session.setChosenAdapter(page.chosen);
    // The lambda holds a reference to `page`, which must therefore stay alive and in place while
    // the session asks for targets.
    session.setTargetSource([&page] { return targetsOf(page); });
    if (line.keepHistory)
        session.keepHistory(history::DefaultHistoryPath());
    session.runManual(history::PassKind::Check);
    const diagnosis::Diagnosis found = awaitDiagnosis(session);
    session.flushHistory(); // a store that cannot take the pass is said on standard error
    if (found.pingsDenied)
        err << "netkestrel: this user may not send pings, so the check could not run "
               "(net.ipv4.ping_group_range or cap_net_raw: see man netkestrel)\n";
    if (line.format == "prometheus") {
        // Filled even when pings were denied and the exit code is 2, so the metrics can carry that
        // diagnosis.
        ran = PassResult{found, metricsRows(session.grid())};
        return CheckExitCode(found);
    }
    if (line.json) {
        out << jsonReport(session, page, found) << '\n';
        return CheckExitCode(found);
    }
    PrintDiagnosisText(found, out);
    printConfiguration(page, out);
    printGrid(session.grid(), out);
    return CheckExitCode(found);
}

} // namespace

int runCheck(const CommandLine& line, std::ostream& out, std::ostream& err)
{
    // Taken before runPass, so the reported duration includes loading the settings and reading the
    // configuration.
    const platform::DWORD start = platform::GetTickCount();
    std::optional<PassResult> ran;
    const int code = runPass(line, out, err, ran);
    if (line.format != "prometheus")
        return code;
    // Exit code 1 still counts as a completed run, since the check worked and found a failure;
    // only 2 does not. Milliseconds become seconds: 2500 gives 2.5.
    const diagnosis::CheckRun run{code != 2, (platform::GetTickCount() - start) / 1000.0,
                                  double(history::NowMs()) / 1000.0};
    // A run that stopped before its pass still produces metrics, with a null diagnosis and no
    // rows.
    const std::string metrics = ran ? diagnosis::ReportPrometheus(run, &ran->found, ran->rows)
                                    : diagnosis::ReportPrometheus(run, nullptr, {});
    if (line.textfile.empty()) {
        out << metrics;
        return code;
    }
    // A failed write replaces the verdict's code, so even a 0 becomes 2.
    if (const std::string failure = WriteMetricsFile(line.textfile, metrics); !failure.empty()) {
        err << "netkestrel: " << failure << '\n';
        return 2;
    }
    return code;
}
