#include "history/pass_from_grid.h"

#include "pingtest/ping_state.h"

#include <charconv>

namespace history {
namespace {

CellState cellState(int state)
{
    switch (state) {
    case psReplied: return CellState::Replied;
    case psFailed: return CellState::Failed;
    case psNotApplicable: return CellState::NotApplicable;
    default: return CellState::Waiting;
    }
}

} // namespace

std::optional<double> ReplyRttMs(const std::string& text)
{
    // The worker writes "... in <ms> msecs" for every reply, expected or not.
    const std::string marker = " in ";
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    const char* first = text.data() + at + marker.size();
    const char* last = text.data() + text.size();
    unsigned long ms = 0;
    const auto [end, ec] = std::from_chars(first, last, ms);
    if (ec != std::errc() || std::string_view(end, std::size_t(last - end)).substr(0, 6) != " msecs")
        return std::nullopt;
    return double(ms);
}

PassRecord RecordOfPass(PassKind kind, std::int64_t startMs, std::int64_t endMs, const std::string& adapter,
                        const PassGrid& grid, const diagnosis::Diagnosis* found)
{
    PassRecord record{startMs, endMs, kind, adapter, {}, {}, std::nullopt};
    record.layers.fill(diagnosis::State::NotApplicable);
    for (int row = 1; row <= GridRows; ++row) {
        for (int column = 1; column <= GridColumns; ++column) {
            const CellState state = cellState(grid.states[row][column]);
            std::optional<double> rtt;
            if (state == CellState::Replied)
                rtt = ReplyRttMs(grid.texts[row][column]);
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
