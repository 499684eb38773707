// The history the documentation's pictures of the History page are drawn from, written into the
// store under $XDG_STATE_HOME and ending now. `short`: twelve minutes, a pass each half minute,
// one outage in which the gateway failed, then DNS 2. `long`: two hours, a pass each minute, two
// outages and a little loss on the target. The replies take what a home network's do: the
// computer itself well under a millisecond, the gateway about one, the internet tens.

#include "history/history_store.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using diagnosis::Layer;

const char* const Targets[9] = {"", "127.0.0.1", "192.168.1.20", "kestrel-pc", "192.168.1.1",
                                "192.168.1.1", "9.9.9.9",   "192.168.1.1", "www.example.org"};
const double TypicalMs[9] = {0, 0.03, 0.05, 0.06, 0.7, 9, 14, 0.9, 24};

// Rows that fail with each layer: the gateway takes everything behind it.
bool failsWith(int row, std::optional<Layer> verdict)
{
    if (!verdict)
        return false;
    switch (*verdict) {
    case Layer::Gateway: return row == 4 || row >= 5;
    case Layer::Dns1: return row == 5;
    case Layer::Dns2: return row == 6;
    case Layer::Target: return row == 8;
    default: return false;
    }
}

history::PassRecord pass(std::int64_t start, int n, std::optional<Layer> verdict, bool targetLoss)
{
    history::PassRecord p;
    p.startMs = start;
    p.endMs = start + 1400;
    p.kind = history::PassKind::Automatic;
    p.adapter = "enp3s0";
    p.layers.fill(diagnosis::State::Ok);
    if (verdict) {
        p.layers[std::size_t(*verdict)] = diagnosis::State::Failed;
        p.verdict = verdict;
    }
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            // A slow wave and a little jitter, the same on every run.
            const double wave = 1 + 0.25 * std::sin(n / 7.0 + row) + 0.1 * std::sin(n * 2.3 + column * 1.7 + row);
            history::CellRecord cell{row, column, Targets[row], history::CellState::Replied, TypicalMs[row] * wave};
            if (failsWith(row, verdict) || (row == 8 && column == 3 && targetLoss)) {
                cell.state = history::CellState::Failed;
                cell.rttMs.reset();
            }
            p.cells.push_back(cell);
        }
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    const bool isLong = argc == 2 && std::strcmp(argv[1], "long") == 0;
    if (argc != 2 || (!isLong && std::strcmp(argv[1], "short") != 0)) {
        std::fprintf(stderr, "usage: nk_picture_store short|long   (into $XDG_STATE_HOME/netkestrel)\n");
        return 2;
    }
    auto store = history::HistoryStore::Open(history::DefaultHistoryPath());
    if (!store.ok()) {
        std::fprintf(stderr, "nk_picture_store: %s\n", history::ErrorText(store.error).c_str());
        return 1;
    }
    const std::int64_t now = history::NowMs();
    const std::int64_t step = isLong ? 60'000 : 30'000;
    const int count = isLong ? 120 : 24;
    for (int n = 0; n < count; ++n) {
        const int ago = count - n; // in steps
        std::optional<Layer> verdict;
        if (!isLong && ago <= 14 && ago >= 11)
            verdict = ago >= 13 ? Layer::Gateway : Layer::Dns2;
        if (isLong && ago <= 48 && ago >= 44)
            verdict = Layer::Gateway;
        if (isLong && ago <= 20 && ago >= 17)
            verdict = ago >= 19 ? Layer::Dns1 : Layer::Target;
        const bool loss = isLong && (ago == 31 || ago == 30 || ago == 9);
        if (const auto error = store.value->append(pass(now - ago * step + 2'000, n, verdict, loss)); !error.ok()) {
            std::fprintf(stderr, "nk_picture_store: %s\n", history::ErrorText(error).c_str());
            return 1;
        }
    }
    return 0;
}
