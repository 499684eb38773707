/*
 * Flattens the 1-based grid into a pass record, row by row, then copies in the diagnosis if there
 * is one. Without a diagnosis the verdict stays empty, just as when nothing failed.
 */
#include "history/pass_from_grid.h"

#include "pingtest/ping_state.h"

namespace history {
namespace {

CellState cellState(int state)
{
    switch (state) {
    case psReplied: return CellState::Replied;
    case psFailed: return CellState::Failed;
    case psNotApplicable: return CellState::NotApplicable;
    // A state not listed above counts as a cell the pass left pending.
    default: return CellState::Waiting;
    }
}

} // namespace

PassRecord RecordOfPass(PassKind kind, std::int64_t startMs, std::int64_t endMs, const std::string& adapter,
                        const PassGrid& grid, const diagnosis::Diagnosis* found)
{
    PassRecord record{startMs, endMs, kind, adapter, {}, {}, std::nullopt};
    record.layers.fill(diagnosis::State::NotApplicable);
    for (int row = 1; row <= GridRows; ++row) {
        for (int column = 1; column <= GridColumns; ++column) {
            const CellState state = cellState(grid.states[row][column]);
            std::optional<double> rtt;
            // A time left in the grid for a cell that did not reply is dropped, keeping rttMs for
            // replies only.
            if (state == CellState::Replied && grid.replyMs[row][column])
                rtt = double(*grid.replyMs[row][column]);
            record.cells.push_back({row, column, grid.targets[row], state, rtt});
        }
    }
    if (found) {
        for (const diagnosis::LayerResult& layer : found->layers)
            record.layers[std::size_t(layer.layer)] = layer.state;
        record.verdict = found->verdict;
    }
    return record;
}

} // namespace history
