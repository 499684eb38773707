#pragma once
// The diagnosis of the window's last pass: the facts come from the configuration snapshot (so
// probes go only to what the system named), the target from the pass's table, the cells from
// the grid.

#include "diagnosis/diagnosis.h"

class DiagnosisPanel;
class TfrmMain;

diagnosis::Facts WindowFacts(const TfrmMain& w);
diagnosis::Grid WindowGrid(const TfrmMain& w);

// The page's diagnosis panel, or null in a window without one.
DiagnosisPanel* WindowDiagnosisPanel(const TfrmMain& w);

// After a pass: the panel starts its probes with the ping time-out and shows the result.
void DiagnoseAfterPass(TfrmMain& w);
