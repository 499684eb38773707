#include "app/check_mode.h"

#include "diagnosis/report_json.h"
#include "history/history_store.h"
#include "netconfig/conIPConfig.h"
#include "platform/core/message_pump.h"
#include "platform/core/tick_count.h"
#include "session/config_fields.h"
#include "session/pass_session.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <iomanip>
#include <ostream>

namespace {

// Beyond the ping time-out that bounds every probe: threads starting, netlink reads.
constexpr int kProbeMarginMs = 5000;

// The page's fields as Populate fills them, and the adapters its box lists.
struct PageFields {
    HostFields host;
    QStringList adapters;
    int chosen = -1;
    AdapterFields adapter;
    QString target;
};

// An error that the window would show in a box; any of them makes the exit code 2.
void report(std::ostream& err, const std::exception& e)
{
    err << "netkestrel: " << QString::fromStdString(e.what()).replace('\r', "\n  ").toStdString() << '\n';
}

// The settings store's key of the window, named after the program as the window's store names it.
Preferences storedPreferences()
{
    const std::string app = "Software\\" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    return LoadPreferences(app, app + "\\TfrmMain");
}

PageFields populate(const TconIPConfig& config, const QString& target)
{
    PageFields page;
    page.host = HostFieldsOf(config);
    page.adapters = AdapterNames(config);
    page.chosen = page.adapters.isEmpty() ? -1 : 0;
    if (page.chosen >= 0)
        page.adapter = AdapterFieldsOf(*config.Adapters(page.chosen));
    page.target = target;
    return page;
}

GridTargets targetsOf(const PageFields& page)
{
    return {QString(),          QString(),          page.adapter.localIp, page.host.hostName, page.adapter.gateway,
            page.host.dns1,     page.host.dns2,     page.adapter.dhcp,    page.target};
}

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

void printConfiguration(const PageFields& page, std::ostream& out)
{
    const auto line = [&out](const char* label, const QString& value) {
        out << "  " << std::left << std::setw(18) << label << value.toStdString() << '\n';
    };
    out << "Configuration\n";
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
}

void printGrid(const PassGrid& grid, std::ostream& out)
{
    out << "\nTest\n";
    for (const int row : RowsAsShown) {
        out << "  " << row << "  " << std::left << std::setw(18) << GridRowNames[std::size_t(row)] << std::setw(18)
            << grid.target(row).toStdString();
        for (int column = 1; column <= GridColumns; ++column)
            out << std::setw(9) << stateName(grid.cell(row, column).state);
        out << '\n';
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& cell = grid.cell(row, column);
            if (cell.state == psNotApplicable)
                continue;
            out << "       " << column << ": " << QString(cell.hint).replace("\r\n", " / ").toStdString() << '\n';
        }
    }
}

// The diagnosis that the pass asked for, once its probes have ended; without probes when they
// did not end in time.
diagnosis::Diagnosis awaitDiagnosis(PassSession& session)
{
    const int limit = session.preferences().timeOutMs + kProbeMarginMs;
    const platform::DWORD start = platform::GetTickCount();
    for (;;) {
        const int elapsed = static_cast<int>(platform::GetTickCount() - start);
        if (!session.diagnosisPending() || elapsed >= limit)
            break;
        platform::WaitForMessages(limit - elapsed);
    }
    if (session.diagnosisPending() || !session.lastDiagnosis())
        session.acceptDiagnosis(diagnosis::Diagnose(session.facts(), session.grid().diagnosisGrid(), {}));
    return *session.lastDiagnosis();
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

std::string jsonReport(const PassSession& session, const PageFields& page, const diagnosis::Diagnosis& d)
{
    const PassGrid& grid = session.grid();
    std::vector<diagnosis::ReportRow> rows;
    for (int row = 1; row <= GridRows; ++row) {
        diagnosis::ReportRow entry{row, GridRowNames[std::size_t(row)], grid.target(row).toStdString(), {}};
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& cell = grid.cell(row, column);
            entry.cells[std::size_t(column - 1)] = {cellWord(cell.state), cell.hint.toStdString()};
        }
        rows.push_back(std::move(entry));
    }
    return diagnosis::ReportJson(d, rows,
                                 {session.facts().adapter, page.adapter.localIp.toStdString(),
                                  page.adapter.subNet.toStdString(), page.adapter.gateway.toStdString(),
                                  page.adapter.dhcp.toStdString()});
}

} // namespace

int runCheck(std::ostream& out, std::ostream& err)
{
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
    session.setPreferences(stored);
    const PageFields page = populate(*session.config(), stored.target);
    session.setChosenAdapter(page.chosen);
    session.setTargetSource([&page] { return targetsOf(page); });
    if (!QCoreApplication::arguments().contains(QStringLiteral("--no-history")))
        session.keepHistory(history::DefaultHistoryPath());
    session.runManual(history::PassKind::Check);
    const diagnosis::Diagnosis found = awaitDiagnosis(session);
    session.flushHistory(); // a store that cannot take the pass is said on standard error
    const PassOutcome outcome = session.outcome();
    const bool reported = outcome.reported();
    if (QCoreApplication::arguments().contains(QStringLiteral("--json"))) {
        out << jsonReport(session, page, found) << '\n';
        return reported ? 1 : 0;
    }
    printConfiguration(page, out);
    printGrid(session.grid(), out);
    printDiagnosis(found, out);
    if (reported)
        out << '\n' << QString::fromStdString(outcome.failedHosts).replace("\r\n", "\n  ").toStdString() << '\n';
    else
        out << "\nNo row reported.\n";
    return reported ? 1 : 0;
}
