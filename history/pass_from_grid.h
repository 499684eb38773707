#pragma once
// The record of a finished pass from what the grid holds: the cells' states and targets, the
// workers' texts (a reply's time is read from them) and the diagnosis, when there is one.

#include "history/pass_record.h"
#include "pingtest/pass_outcome.h"

#include <array>
#include <optional>
#include <string>

namespace history {

// The workers' cell texts by row 1..8 and column 1..3; index 0 is unused in both.
using PassTexts = std::array<std::array<std::string, GridColumns + 1>, GridRows + 1>;

struct PassGrid {
    PassStates states{};
    PassTargets targets;
    PassTexts texts;
};

PassRecord RecordOfPass(PassKind kind, std::int64_t startMs, std::int64_t endMs, const std::string& adapter,
                        const PassGrid& grid, const diagnosis::Diagnosis* found);

// The round-trip time of a worker's reply text ("Replied in 12 msecs"); none for other texts.
std::optional<double> ReplyRttMs(const std::string& text);

} // namespace history
