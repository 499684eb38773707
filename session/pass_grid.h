#pragma once
// The grid of a pass, the one model of a run's cells: per cell its state (TPingState), the hint
// the page shows and the reply's time as the worker measured it; the rows' targets; and the one
// table of row names. The window paints it, `--check` prints it, and the evaluation, the
// diagnosis and the history take their views of it from here.

#include "diagnosis/diagnosis.h"
#include "history/pass_record.h"
#include "pingtest/alert_rules.h"
#include "pingtest/pass_outcome.h"
#include "pingtest/ping_state.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

struct GridCell {
    int state = psWaiting;
    QString hint;
    std::optional<std::uint32_t> replyMs; // none where no reply came
};

// The targets by row 1..8 (index 0 unused), as the page's fields give them.
using GridTargets = std::array<QString, GridRows + 1>;

// The rows by number (index 0 unused), named as the page labels them.
inline constexpr std::array<const char*, GridRows + 1> GridRowNames = {
    "", "Loop Back", "Local IP Address", "Host Name", "Gateway", "DNS 1", "DNS 2", "DHCP Server", "Target URL"};
// The order in which the page shows the rows, top to bottom.
inline constexpr std::array<int, GridRows> RowsAsShown = {3, 1, 2, 4, 5, 6, 7, 8};

// CellId as text: "11" ... "83".
QString CellName(int row, int column);
// The row and column of a cell's name; none for a name that is no cell.
std::optional<std::pair<int, int>> ParseCellName(const QString& cellId);

class PassGrid {
public:


    void setTargets(const GridTargets& targets) { targets_ = targets; }
    const GridTargets& targets() const { return targets_; }
    const QString& target(int row) const { return targets_[std::size_t(row)]; }
    // A row is tested when its target is given, is no broadcast, and no row above has it.
    bool applicable(int row) const;

    const GridCell& cell(int row, int column) const { return cells_[std::size_t(row)][std::size_t(column)]; }
    void set(int row, int column, GridCell cell) { cells_[std::size_t(row)][std::size_t(column)] = std::move(cell); }

    // The views of the same cells that the layers below take.
    PassStates states() const;
    PassTargets targetTexts() const;
    diagnosis::Grid diagnosisGrid() const;
    // Each row's slowest reply among the cells that replied as expected.
    RowReplyMs slowestReplies() const;
    history::PassRecord record(history::PassKind kind, std::int64_t startMs, std::int64_t endMs,
                               const std::string& adapter, const diagnosis::Diagnosis* found) const;

private:
    GridTargets targets_;
    std::array<std::array<GridCell, GridColumns + 1>, GridRows + 1> cells_{};
};
