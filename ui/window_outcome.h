#pragma once
// The pass's outcome as the window's grid and warning sensitivity give it, the alert preferences,
// the cells' names, and the tray's images.

#include "history/pass_from_grid.h"
#include "pingtest/alert_rules.h"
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

// The grid as it stands: the cells' states, the rows' targets and the replies' times.
history::PassGrid WindowPassGrid(const TfrmMain& w);

PassOutcome WindowOutcome(const TfrmMain& w);

// The alert preferences, each read as a pass reads the numeric fields.
AlertRules WindowAlertRules(const TfrmMain& w);

// Each row's slowest reply, from the times the workers handed over with their cells.
RowReplyMs SlowestReplies(const history::PassGrid& grid);

// The tray's hint and the balloon's text for a pass that warns: the failed hosts, then the hosts
// whose replies took longer than the bound.
QString AlertText(const PassOutcome& outcome, const std::vector<int>& slowRows, const PassTargets& targets,
                  int slowerThanMs);
