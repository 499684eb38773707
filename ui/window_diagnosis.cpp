/*
 * Gathers what a diagnosis needs from the window and hands it to the panel. WindowFacts reads the
 * configuration snapshot for the adapter chosen in cboAdapter, WindowGrid translates the ping
 * state of the cells, and DiagnoseAfterPass passes both on together with the time-out. A window
 * without a panel skips all of this.
 */
#include "ui/window_diagnosis.h"

#include "netconfig/conIPConfig.h"
#include "netconfig/record_text.h"
#include "ui/Main.h"
#include "ui/controls/spin_edit.h"
#include "ui/diagnosis_panel.h"
#include "ui/window_outcome.h"

#include <QComboBox>

#include <chrono>
#include <ctime>

namespace {

std::string First(const TconStrings& list)
{
    return list.empty() ? std::string() : conrecord::Trimmed(list.front());
}

// The snapshot keeps lease times as local wall-clock times, so "now" is taken the same way.
diagnosis::LeaseTime LeaseOf(const TconAdapterInfo& adapter)
{
    using namespace std::chrono;
    const auto expires = adapter.LeaseExpires().time_since_epoch();
    // Zero seconds read as local time lands some hours off the epoch, for example 2 hours after it
    // at UTC+2. Zone offsets stay well below 48 hours, so the bound catches them all.
    if (expires < hours(48)) // no lease time given: 0 seconds, in whatever zone
        return diagnosis::LeaseTime::Unknown;
    const std::time_t utc = std::time(nullptr);
    std::tm local{};
    const long offset = ::localtime_r(&utc, &local) ? local.tm_gmtoff : 0;
    // Adding the offset turns UTC into local wall-clock time. At UTC+1 the offset is 3600, so at
    // 14:00 UTC a lease that ends at 15:00 local time counts as expired, the exact second
    // included.
    return expires <= seconds(utc + offset) ? diagnosis::LeaseTime::Expired : diagnosis::LeaseTime::Valid;
}

diagnosis::Cell CellOf(int state)
{
    switch (state) {
    case psReplied: return diagnosis::Cell::Replied;
    case psFailed: return diagnosis::Cell::Failed;
    case psNotApplicable: return diagnosis::Cell::NotApplicable;
    // A state not named above counts as a cell still without a result.
    default: return diagnosis::Cell::Waiting;
    }
}

} // namespace

diagnosis::Facts WindowFacts(const TfrmMain& w)
{
    diagnosis::Facts facts;
    // Set before the early returns, so the target is known even without a snapshot; likewise the
    // DNS servers below are filled in without a chosen adapter.
    facts.target = PingTargets[diagnosis::TargetRow].toStdString();
    if (!IPConfig)
        return facts;
    const TconStrings& dns = IPConfig->DNSServers();
    facts.dns1 = dns.size() >= 1 ? conrecord::Trimmed(dns[0]) : std::string();
    facts.dns2 = dns.size() >= 2 ? conrecord::Trimmed(dns[1]) : std::string();
    const int chosen = w.cboAdapter->currentIndex();
    // currentIndex() is -1 when nothing is selected. The index is used directly on the snapshot,
    // so the box must list the adapters in the snapshot's order.
    if (chosen < 0 || chosen >= IPConfig->AdapterCount())
        return facts;
    const TconAdapterInfo& adapter = *IPConfig->Adapters(chosen);
    facts.adapterChosen = true;
    facts.adapter = adapter.AdapterName();
    facts.localIp = First(adapter.IPAddresses());
    facts.gateway = First(adapter.Gateways());
    facts.dhcpServer = First(adapter.DHCPServers());
    facts.dhcpEnabled = adapter.DHCPEnabled();
    facts.lease = adapter.DHCPEnabled() ? LeaseOf(adapter) : diagnosis::LeaseTime::Unknown;
    return facts;
}

diagnosis::Grid WindowGrid(const TfrmMain& w)
{
    diagnosis::Grid grid{};
    // Rows keep their number, which leaves row 0 at its initial value, but columns move down by
    // one: the cell in row 2, column 3 goes to grid[2][2].
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column)
            grid[std::size_t(row)][std::size_t(column - 1)] = CellOf(w.GetPingState(CellName(row, column)));
    return grid;
}

DiagnosisPanel* WindowDiagnosisPanel(const TfrmMain& w)
{
    return w.findChild<DiagnosisPanel*>(QStringLiteral("DiagnosisPanel1"));
}

void DiagnoseAfterPass(TfrmMain& w)
{
    if (DiagnosisPanel* panel = WindowDiagnosisPanel(w))
        panel->diagnose(WindowFacts(w), WindowGrid(w), w.spinFixInRange(w.spinTimeOut));
}
