/*
 * Folds passes, given in time order, into outages in one walk. At most one outage is open at a
 * time; a working pass or a long gap closes it, and one still open after the last pass is returned
 * without an end.
 */
#include "history/outages.h"

#include <algorithm>

namespace history {

std::string JoinLayers(const std::vector<diagnosis::Layer>& layers, const char* (*name)(diagnosis::Layer),
                       std::string_view separator)
{
    std::string text;
    for (const diagnosis::Layer layer : layers) {
        if (!text.empty())
            text += separator;
        text += name(layer);
    }
    return text;
}

std::vector<Outage> FindOutages(const std::vector<VerdictAt>& passes, std::int64_t maxGapMs)
{
    std::vector<Outage> found;
    std::optional<Outage> open;
    std::int64_t lastFailingEnd = 0;
    // Needs an open outage: it reads through the optional, then empties it.
    const auto closeAt = [&](std::int64_t end) {
        open->endMs = end;
        open->durationMs = end - open->startMs;
        found.push_back(*open);
        open.reset();
    };
    for (const VerdictAt& pass : passes) {
        // Checked before the pass's own verdict, so a failing pass after the gap opens a new
        // outage instead of stretching the old one.
        if (open && pass.startMs - lastFailingEnd > maxGapMs)
            closeAt(lastFailingEnd);
        if (pass.verdict) {
            if (!open)
                open = Outage{pass.startMs, std::nullopt, 0, *pass.verdict, {}};
            if (diagnosis::VerdictRank(*pass.verdict) < diagnosis::VerdictRank(open->layer))
                open->layer = *pass.verdict; // the verdict's order: deepest first
            if (std::find(open->layers.begin(), open->layers.end(), *pass.verdict) == open->layers.end())
                open->layers.push_back(*pass.verdict);
            lastFailingEnd = pass.endMs;
        } else if (open) {
            closeAt(pass.startMs);
        }
    }
    if (open) {
        // endMs stays empty, which marks the outage as lasting; the duration covers only what was
        // seen failing.
        open->durationMs = lastFailingEnd - open->startMs;
        found.push_back(*open);
    }
    return found;
}

} // namespace history
