#pragma once
// Passes built in memory for the store's tests, and where a store goes in a temporary folder.

#include "history/history_store.h"
#include "tests/support/store_error_printer.h"
#include "tests/registry/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace history_test {

using history::CellState;
using history::PassRecord;
using diagnosis::Layer;

// A pass whose cells vary with `seed`: every state, times with and without a fraction, targets
// per row, and a verdict when `verdict` is given.
inline PassRecord MakePass(std::int64_t startMs, int seed = 0, std::optional<Layer> verdict = std::nullopt,
                           history::PassKind kind = history::PassKind::Automatic)
{
    PassRecord pass{startMs, startMs + 1200 + seed % 7, kind, "eth" + std::to_string(seed % 2), {}, {}, verdict};
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            const int k = (row * 3 + column + seed) % 9;
            history::CellRecord cell{row, column, "host-" + std::to_string(row) + ".lab", CellState::Replied, {}};
            if (k < 5)
                cell.rttMs = k == 4 ? 0.25 * (seed % 400) : double((row * 7 + seed) % 90);
            else
                cell.state = k < 7 ? CellState::Failed : k == 7 ? CellState::NotApplicable : CellState::Waiting;
            pass.cells.push_back(cell);
        }
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        pass.layers[std::size_t(i)] = diagnosis::State((i + seed) % 4);
    return pass;
}

// The store's place under a temporary folder that stands in for XDG_STATE_HOME.
inline std::string StorePath(const TempDir& home) { return home.path() + "/netkestrel/history.sqlite"; }

inline std::unique_ptr<history::HistoryStore> OpenStore(const std::string& path, const history::Retention& r = {})
{
    auto opened = history::HistoryStore::Open(path, r);
    if (!opened.ok())
        throw std::runtime_error(history::ErrorText(opened.error));
    return std::move(opened.value);
}

} // namespace history_test
