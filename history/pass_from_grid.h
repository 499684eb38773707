#pragma once
// The record of a finished pass from what the grid holds: the cells' states and targets, the
// replies' round-trip times and the diagnosis, when there is one.

#include "history/pass_record.h"
#include "pingtest/pass_outcome.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace history {

// Each cell's reply time in milliseconds as the worker measured it, by row 1..8 and column 1..3
// (index 0 unused in both); none where no reply came.
using PassReplyMs = std::array<std::array<std::optional<std::uint32_t>, GridColumns + 1>, GridRows + 1>;

struct PassGrid {
    PassStates states{};
    PassTargets targets;
    PassReplyMs replyMs{};
};

PassRecord RecordOfPass(PassKind kind, std::int64_t startMs, std::int64_t endMs, const std::string& adapter,
                        const PassGrid& grid, const diagnosis::Diagnosis* found);

} // namespace history
