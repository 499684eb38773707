#include "ui/window_outcome.h"

#include "ui/Main.h"

QString CellName(int row, int column) { return QString::fromStdString(CellId(row, column)); }

PassOutcome WindowOutcome(const TfrmMain& w)
{
    PassStates states{};
    PassTargets targets;
    for (int row = 1; row <= GridRows; ++row) {
        targets[row] = PingTargets[row].toStdString();
        for (int column = 1; column <= GridColumns; ++column)
            states[row][column] = w.GetPingState(CellName(row, column));
    }
    return EvaluatePass(states, targets, w.spinFixInRange(w.spinWarnSensitivity));
}
