#pragma once
// One test pass as the history keeps it: when it ran, why, on which adapter, the 24 cells and
// the diagnosis's layer states and verdict. Times are UTC milliseconds since the epoch.

#include "diagnosis/diagnosis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

// Both enums are stored as their numbers: a new value goes at the end. Replied and failed, the
// common states, are 0 and 1, which SQLite stores in no bytes at all.
enum class PassKind { Manual, Automatic, Check };

// The cell states of the record; waiting is a cell the pass left pending.
enum class CellState { Replied, Failed, NotApplicable, Waiting };

struct CellRecord {
    int row = 1;    // 1..8
    int column = 1; // 1..3
    std::string target;
    CellState state = CellState::Waiting;
    std::optional<double> rttMs; // only for a reply

    bool operator==(const CellRecord&) const = default;
};

using LayerStates = std::array<diagnosis::State, diagnosis::LayerCount>; // by diagnosis::Layer

struct PassRecord {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    PassKind kind = PassKind::Manual;
    std::string adapter;
    std::vector<CellRecord> cells; // 24, row by row
    LayerStates layers{};          // every layer NotApplicable until a diagnosis fills them
    std::optional<diagnosis::Layer> verdict; // the failed layer; none when nothing failed

    bool operator==(const PassRecord&) const = default;
};

constexpr int CellCount = 24;

// The words of the exported record: "manual", "not-applicable" ...
const char* KindName(PassKind kind);
const char* CellStateName(CellState state);

} // namespace history
