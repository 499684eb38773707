/*
 * Reads the window's grid and alert fields into plain values and works out the texts and times an
 * alert needs. WindowPassGrid copies the cells, and WindowOutcome evaluates such a copy with the
 * sensitivity from the page. SlowestReplies and AlertText touch no window: they work only on the
 * values given to them.
 */
#include "ui/window_outcome.h"

#include "ui/Main.h"
#include "ui/controls/spin_edit.h"

#include <QCheckBox>

#include <algorithm>

QString CellName(int row, int column) { return QString::fromStdString(CellId(row, column)); }

history::PassGrid WindowPassGrid(const TfrmMain& w)
{
    history::PassGrid grid;
    // Rows and columns both count from 1 here, and the same numbers name the cell and index the
    // arrays.
    for (int row = 1; row <= GridRows; ++row) {
        grid.targets[row] = PingTargets[row].toStdString();
        for (int column = 1; column <= GridColumns; ++column) {
            grid.states[row][column] = w.GetPingState(CellName(row, column));
            grid.replyMs[row][column] = w.GetPingReplyMs(CellName(row, column));
        }
    }
    return grid;
}

PassOutcome WindowOutcome(const TfrmMain& w)
{
    const history::PassGrid grid = WindowPassGrid(w);
    return EvaluatePass(grid.states, grid.targets, w.spinFixInRange(w.spinWarnSensitivity));
}

AlertRules WindowAlertRules(const TfrmMain& w)
{
    AlertRules rules;
    rules.failingInARow = w.spinFixInRange(w.spinWarnAfter);
    // With the box unchecked, slowerThanMs keeps its initial value and the number in the field has
    // no effect.
    if (w.chkWarnSlowReply->isChecked())
        rules.slowerThanMs = w.spinFixInRange(w.spinSlowReplyMs);
    rules.tellRecovery = w.chkTellRecovery->isChecked();
    rules.warnOnManual = w.chkWarnOnManual->isChecked();
    return rules;
}

RowReplyMs SlowestReplies(const history::PassGrid& grid)
{
    RowReplyMs slowest{};
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column) {
            // A time counts only if the cell's state is a reply, so one stored with any other
            // state is passed over.
            if (grid.states[row][column] != psReplied)
                continue;
            if (const auto ms = grid.replyMs[row][column]) {
                // The time is unsigned and may exceed an int, so it is capped before the cast:
                // 3,000,000,000 becomes 1,000,000,000.
                const int whole = static_cast<int>(std::min<std::uint32_t>(*ms, 1'000'000'000));
                std::optional<int>& kept = slowest[std::size_t(row)];
                // Replies of 12, 40 and 7 ms leave 40. A row with no timed reply stays empty,
                // which keeps it apart from a reply of 0 ms.
                kept = std::max(kept.value_or(0), whole);
            }
        }
    return slowest;
}

QString AlertText(const PassOutcome& outcome, const std::vector<int>& slowRows, const PassTargets& targets,
                  int slowerThanMs)
{
    QString text = QString::fromStdString(outcome.failedHosts);
    if (slowRows.empty())
        return text;
    // The break only separates the two parts; if no host failed, the text starts with the sentence
    // about slow replies.
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    text += QStringLiteral("The following hosts took longer than %1 ms to reply").arg(slowerThanMs);
    for (int row : slowRows)
        text += QStringLiteral("\r\n") + QString::fromStdString(targets[std::size_t(row)]);
    return text;
}
