/*
 * Reads a pass's grid of targets and cells and converts it for its users: plain states and texts,
 * the diagnosis grid, the slowest reply of each row and the history record. Rows and columns count
 * from 1 throughout, and the conversions leave the grid unchanged. Cell states pass through two
 * separate mappings, one for the diagnosis and one for storage, and both treat an unlisted state
 * as Waiting.
 */
#include "session/pass_grid.h"

#include <algorithm>

namespace {

const QString kBroadcast = QStringLiteral("255.255.255.255");

diagnosis::Cell diagnosisCell(int state)
{
    switch (state) {
    case psReplied: return diagnosis::Cell::Replied;
    case psFailed: return diagnosis::Cell::Failed;
    case psNotApplicable: return diagnosis::Cell::NotApplicable;
    default: return diagnosis::Cell::Waiting;
    }
}

// The stored numbers of history::CellState never change; this is the one mapping to them.
history::CellState storedCell(int state)
{
    switch (state) {
    case psReplied: return history::CellState::Replied;
    case psFailed: return history::CellState::Failed;
    case psNotApplicable: return history::CellState::NotApplicable;
    default: return history::CellState::Waiting;
    }
}

} // namespace

QString CellName(int row, int column) { return QString::fromStdString(CellId(row, column)); }

std::optional<std::pair<int, int>> ParseCellName(const QString& cellId)
{
    // The length is checked before the characters are read. "23" gives row 2, column 3; a
    // character below '0' gives a negative number and fails the range check.
    if (cellId.size() != 2)
        return std::nullopt;
    const int row = cellId[0].unicode() - u'0';
    const int column = cellId[1].unicode() - u'0';
    if (row < 1 || row > GridRows || column < 1 || column > GridColumns)
        return std::nullopt;
    return std::pair(row, column);
}


// A row is worth probing when it names a target that no earlier row has. With the same text in
// rows 1 and 3, row 1 applies and row 3 does not; the comparison is of exact text.
bool PassGrid::applicable(int row) const
{
    const QString& entry = target(row);
    if (entry.isEmpty() || entry == kBroadcast)
        return false;
    for (int earlier = 1; earlier < row; ++earlier)
        if (target(earlier) == entry)
            return false;
    return true;
}

PassStates PassGrid::states() const
{
    PassStates states{};
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column)
            states[row][column] = cell(row, column).state;
    return states;
}

PassTargets PassGrid::targetTexts() const
{
    PassTargets texts;
    for (int row = 1; row <= GridRows; ++row)
        texts[row] = target(row).toStdString();
    return texts;
}

diagnosis::Grid PassGrid::diagnosisGrid() const
{
    diagnosis::Grid grid{};
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column)
            grid[std::size_t(row)][std::size_t(column - 1)] = diagnosisCell(cell(row, column).state);
    return grid;
}

RowReplyMs PassGrid::slowestReplies() const
{
    RowReplyMs slowest{};
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& c = cell(row, column);
            if (c.state != psReplied || !c.replyMs)
                continue;
            // Capped while still unsigned, because a value such as 3000000000 would not fit an
            // int.
            const int whole = static_cast<int>(std::min<std::uint32_t>(*c.replyMs, 1'000'000'000));
            std::optional<int>& kept = slowest[std::size_t(row)];
            // Replies of 12, 40 and 7 ms leave 40. A row without a timed reply stays empty, which
            // differs from a reply of 0 ms.
            kept = std::max(kept.value_or(0), whole);
        }
    return slowest;
}

history::PassRecord PassGrid::record(history::PassKind kind, std::int64_t startMs, std::int64_t endMs,
                                     const std::string& adapter, const diagnosis::Diagnosis* found) const
{
    history::PassRecord record{startMs, endMs, kind, adapter, {}, {}, std::nullopt};
    // Layers that the diagnosis does not report, or all of them when there is no diagnosis, are
    // recorded as not applicable.
    record.layers.fill(diagnosis::State::NotApplicable);
    for (int row = 1; row <= GridRows; ++row) {
        const std::string target = this->target(row).toStdString();
        for (int column = 1; column <= GridColumns; ++column) {
            const GridCell& c = cell(row, column);
            const history::CellState state = storedCell(c.state);
            std::optional<double> rtt;
            // A time is stored only beside a reply, so a number left in a cell of another state
            // never reaches the history.
            if (state == history::CellState::Replied && c.replyMs)
                rtt = double(*c.replyMs);
            record.cells.push_back({row, column, target, state, rtt});
        }
    }
    if (found) {
        // The layer's own value picks the slot, so the order of the diagnosis results does not
        // matter.
        for (const diagnosis::LayerResult& layer : found->layers)
            record.layers[std::size_t(layer.layer)] = layer.state;
        record.verdict = found->verdict;
    }
    return record;
}
