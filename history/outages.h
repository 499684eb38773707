#pragma once
// Outages: runs of passes whose verdict is not none. FindOutages is a pure function over the
// passes in time order, so the rules are a table test; the store feeds it from its rows.

#include "diagnosis/diagnosis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

struct VerdictAt {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::optional<diagnosis::Layer> verdict;
};

struct Outage {
    std::int64_t startMs = 0;            // the first failing pass's start
    std::optional<std::int64_t> endMs;   // the next working pass's start; none while it lasts
    std::int64_t durationMs = 0;         // to the end, or to the last failing pass's end
    diagnosis::Layer layer = diagnosis::Layer::Loopback; // the deepest layer that failed in it
    // Every layer that failed in it, in the order each first failed: a cause that moves and comes
    // back reads "gateway, then DNS 2", and the list stays as short as the layers.
    std::vector<diagnosis::Layer> layers;

    bool operator==(const Outage&) const = default;
};

// Passes further apart than this say nothing about the time between them (the computer slept,
// the program was closed): an outage ends at its last failing pass's end before such a gap.
constexpr std::int64_t DefaultOutageGapMs = 15 * 60 * 1000;

// The layers as one text, e.g. with diagnosis::LayerTitle and ", then ".
std::string JoinLayers(const std::vector<diagnosis::Layer>& layers, const char* (*name)(diagnosis::Layer),
                       std::string_view separator);

std::vector<Outage> FindOutages(const std::vector<VerdictAt>& passes,
                                std::int64_t maxGapMs = DefaultOutageGapMs);

} // namespace history
