#pragma once
// The pass's outcome as the window's grid and warning sensitivity give it, the cells' names, and
// the tray's images.

#include "pingtest/pass_outcome.h"

#include <QString>

class TfrmMain;

// The tray icon's images, in the order of the window's image list.
enum TrayImage : int {
    TrayIdle = 0,
    TrayTesting = 1,
    TrayFailed = 2,
};

// CellId as the window names its panels and cells.
QString CellName(int row, int column);

PassOutcome WindowOutcome(const TfrmMain& w);
