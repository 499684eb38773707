#include "ui/Main.h"

#include "platform/core/exception.h"
#include "platform/core/message_pump.h"
#include "ui/window_outcome.h"

#include <QFrame>
#include <QLineEdit>
#include <QPalette>

#include <optional>

std::array<QString, 9> PingTargets;

namespace {

const QString kBroadcast = QStringLiteral("255.255.255.255");
// The panel property that holds a reply's round-trip time beside its Tag.
const char* const kReplyMs = "ReplyMs";

// The colour of a state, or nothing for a value that is no state.
std::optional<QColor> stateColour(int state, const QPalette& system)
{
    switch (state) {
    case psWaiting: return system.color(QPalette::Button);
    case psPinging: return QColor(255, 255, 0);
    case psFailed: return QColor(255, 0, 0);
    case psReplied: return QColor(0, 128, 0);
    case psNotApplicable: return system.color(QPalette::Dark);
    default: return std::nullopt;
    }
}

bool rowApplicable(int row)
{
    const QString& entry = PingTargets[row];
    if (entry.isEmpty() || entry == kBroadcast)
        return false;
    for (int earlier = 1; earlier < row; ++earlier)
        if (PingTargets[earlier] == entry)
            return false;
    return true;
}

} // namespace

QFrame* TfrmMain::pingPanel(const QString& cellId) const
{
    auto* panel = findChild<QFrame*>(QStringLiteral("PingPanel") + cellId);
    if (!panel)
        throw platform::Exception("Cell PingPanel" + cellId.toStdString() + " not found");
    return panel;
}

// Everything the cell shows and keeps is written before messages are processed: a handler that
// runs in them sees the state with its reply time or neither.
void TfrmMain::PingFeedBack(const QString& cellId, int state, const QString& hint, std::optional<std::uint32_t> replyMs)
{
    QFrame* panel = pingPanel(cellId);
    if (const auto colour = stateColour(state, panel->parentWidget()->palette())) {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, *colour);
        panel->setPalette(pal);
    }
    panel->setProperty("Tag", state);
    panel->setProperty(kReplyMs, replyMs ? QVariant::fromValue(*replyMs) : QVariant());
    panel->setToolTip(hint);
    // Paint the new colour now, even in the middle of a test pass.
    platform::ProcessMessages();
}

void TfrmMain::ResetPingFeedBack()
{
    PingTargets[1] = QStringLiteral("127.0.0.1");
    PingTargets[2] = edLocalIP->text();
    PingTargets[3] = edHostName->text();
    PingTargets[4] = edGateway->text();
    PingTargets[5] = edDNS1->text();
    PingTargets[6] = edDNS2->text();
    PingTargets[7] = edDHCP->text();
    PingTargets[8] = edTarget->text();
    for (int row = 1; row <= GridRows; ++row) {
        const bool applicable = rowApplicable(row);
        for (int column = 1; column <= GridColumns; ++column) {
            const QString cellId = CellName(row, column);
            if (applicable)
                PingFeedBack(cellId, psWaiting, QStringLiteral("Waiting..."));
            else
                PingFeedBack(cellId, psNotApplicable, QStringLiteral("NA"));
        }
    }
}

int TfrmMain::GetPingState(const QString& cellId) const
{
    return pingPanel(cellId)->property("Tag").toInt();
}

std::optional<std::uint32_t> TfrmMain::GetPingReplyMs(const QString& cellId) const
{
    const QVariant kept = pingPanel(cellId)->property(kReplyMs);
    if (!kept.isValid())
        return std::nullopt;
    return kept.value<std::uint32_t>();
}
