#pragma once
// What a finished pass reports, from its grid alone: the rows with at least as many failed cells
// as the warning sensitivity asks, and the failed-hosts text that names their targets. The tray,
// `--check` and the diagnosis read this, never the tray's image.

#include <array>
#include <string>
#include <vector>

constexpr int GridRows = 8;
constexpr int GridColumns = 3;

// Cell states (TPingState) by row 1..8 and column 1..3; index 0 is unused in both.
using PassStates = std::array<std::array<int, GridColumns + 1>, GridRows + 1>;
// The targets by row 1..8; index 0 is unused.
using PassTargets = std::array<std::string, GridRows + 1>;

struct PassOutcome {
    std::vector<int> reportedRows;
    std::string failedHosts; // empty when no row is reported
    bool reported() const { return !reportedRows.empty(); }
};

PassOutcome EvaluatePass(const PassStates& states, const PassTargets& targets, int sensitivity);

// A cell's id, row then column ("11" ... "83"): the worker's CellID and its panel's name.
std::string CellId(int row, int column);
