#include "ui/Main.h"

#include "platform/core/exception.h"
#include "session/pass_session.h"

#include <QFrame>
#include <QLineEdit>
#include <QPalette>

#include <optional>

namespace {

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

// The cell a name stands for; a name that is no cell is an error, as a missing panel is.
std::pair<int, int> cellOf(const QString& cellId)
{
    const auto cell = ParseCellName(cellId);
    if (!cell)
        throw platform::Exception("Cell PingPanel" + cellId.toStdString() + " not found");
    return *cell;
}

} // namespace

QFrame* TfrmMain::pingPanel(const QString& cellId) const
{
    auto* panel = findChild<QFrame*>(QStringLiteral("PingPanel") + cellId);
    if (!panel)
        throw platform::Exception("Cell PingPanel" + cellId.toStdString() + " not found");
    return panel;
}

void TfrmMain::PingFeedBack(const QString& cellId, int state, const QString& hint, std::optional<std::uint32_t> replyMs)
{
    const auto [row, column] = cellOf(cellId);
    session_->setCell(row, column, state, hint, replyMs);
}

// The panel shows what the model holds: its colour, its Tag and its hint.
void TfrmMain::paintCell(int row, int column)
{
    const GridCell& cell = session_->grid().cell(row, column);
    QFrame* panel = pingPanel(CellName(row, column));
    if (const auto colour = stateColour(cell.state, panel->parentWidget()->palette())) {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, *colour);
        panel->setPalette(pal);
    }
    panel->setProperty("Tag", cell.state);
    panel->setToolTip(cell.hint);
}

GridTargets TfrmMain::pageTargets() const
{
    return {QString(),         QString(),         edLocalIP->text(), edHostName->text(), edGateway->text(),
            edDNS1->text(),    edDNS2->text(),    edDHCP->text(),    edTarget->text()};
}

void TfrmMain::ResetPingFeedBack() { session_->reset(); }

int TfrmMain::GetPingState(const QString& cellId) const
{
    const auto [row, column] = cellOf(cellId);
    return session_->grid().cell(row, column).state;
}

std::optional<std::uint32_t> TfrmMain::GetPingReplyMs(const QString& cellId) const
{
    const auto [row, column] = cellOf(cellId);
    return session_->grid().cell(row, column).replyMs;
}
