#include "app/check_mode.h"

#include "platform/core/service.h"
#include "ui/Main.h"
#include "ui/controls/dialogs.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/tray_icon.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

#include <iomanip>
#include <ostream>

namespace {

constexpr int kFailedRowsIcon = 2;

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
    // Rows in the order the page shows them.
    static const std::pair<int, const char*> rows[] = {
        {3, "Host Name"}, {1, "Loop Back"}, {2, "Local IP Address"}, {4, "Gateway"},
        {5, "DNS 1"},     {6, "DNS 2"},     {7, "DHCP Server"},      {8, "Target URL"}};
    out << "\nTest\n";
    for (const auto& [row, label] : rows) {
        out << "  " << row << "  " << std::left << std::setw(18) << label << std::setw(18)
            << PingTargets[row].toStdString();
        for (int column = 1; column <= 3; ++column)
            out << std::setw(9) << stateName(w.GetPingState(QString("%1%2").arg(row).arg(column)));
        out << '\n';
        for (int column = 1; column <= 3; ++column) {
            const QString id = QString("%1%2").arg(row).arg(column);
            if (w.GetPingState(id) == psNotApplicable)
                continue;
            out << "       " << column << ": " << w.pingPanel(id)->toolTip().replace("\r\n", " / ").toStdString() << '\n';
        }
    }
}

} // namespace

bool checkRequested(const QStringList& arguments) { return arguments.contains(QStringLiteral("--check")); }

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
    window.actTestExecute();
    printConfiguration(window, out);
    printGrid(window, out);
    const bool reported = window.CoolTrayIcon1->iconIndex() == kFailedRowsIcon;
    if (reported)
        out << '\n' << window.CoolTrayIcon1->hint().replace("\r\n", "\n  ").toStdString() << '\n';
    else
        out << "\nNo row reported.\n";
    return dialogs.failed ? 2 : reported ? 1 : 0;
}
