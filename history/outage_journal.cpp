/*
 * Turns the change between the outage the stored passes end in and a new pass into journal
 * entries. LastingOutage reads that outage, OutageChanges compares it with the pass, and
 * JournalOutages sends one entry per change. The outage must be read before the pass is appended,
 * or the pass would already count in it.
 */
#include "history/outage_journal.h"

#include "history/history_store.h"

#include <string>

namespace history {

namespace {

// Warning when it begins; notice when it is over.
constexpr const char* BeganPriority = "4";
constexpr const char* EndedPriority = "5";

std::string Duration(std::int64_t ms)
{
    // Rounds to the nearest second before choosing the units, so 59,500 ms reads "1 min 0 s" and
    // not "60 s".
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

} // namespace

std::vector<OutageChange> OutageChanges(const std::optional<Outage>& open, const VerdictAt& pass, std::int64_t maxGapMs)
{
    std::vector<OutageChange> changes;
    bool lasting = open.has_value();
    if (open) {
        // A lasting outage's duration runs to its last failing pass's end, so this sum gives back
        // that moment.
        const std::int64_t lastFailingEnd = open->startMs + open->durationMs;
        // The gap is tested before the verdict: a failing pass after a long gap gives two changes,
        // the old outage's end and a new one's beginning.
        if (pass.startMs - lastFailingEnd > maxGapMs) {
            changes.push_back({false, open->layer, open->durationMs});
            lasting = false;
        } else if (!pass.verdict) {
            changes.push_back({false, open->layer, pass.startMs - open->startMs});
            lasting = false;
        }
    }
    // A failing pass within a lasting outage adds nothing, even when another layer failed.
    if (pass.verdict && !lasting)
        changes.push_back({true, *pass.verdict, 0});
    return changes;
}

platform::JournalFields OutageEntry(const OutageChange& change)
{
    const std::string layer = diagnosis::LayerName(change.layer);
    const std::string title = diagnosis::LayerTitle(change.layer);
    if (change.began)
        return {{"MESSAGE_ID", OutageBeganId},
                {"MESSAGE", "Network outage began: " + title + " failed"},
                {"PRIORITY", BeganPriority},
                {"SYSLOG_IDENTIFIER", "netkestrel"},
                {"LAYER", layer}};
    return {{"MESSAGE_ID", OutageEndedId},
            {"MESSAGE", "Network outage ended after " + Duration(change.durationMs) + " (" + title + ")"},
            {"PRIORITY", EndedPriority},
            {"SYSLOG_IDENTIFIER", "netkestrel"},
            {"LAYER", layer},
            {"DURATION", std::to_string((change.durationMs + 500) / 1000)}};
}

std::optional<Outage> LastingOutage(const HistoryStore& store, std::int64_t nowMs)
{
    const Result<std::vector<Outage>> found = store.outages(nowMs);
    // Only the newest outage can still last; one with an end is over and must not be ended again.
    if (!found.ok() || found.value.empty() || found.value.back().endMs)
        return std::nullopt;
    return found.value.back();
}

void JournalOutages(const std::optional<Outage>& open, const PassRecord& pass)
{
    for (const OutageChange& change : OutageChanges(open, {pass.startMs, pass.endMs, pass.verdict}))
        platform::SendToJournal(OutageEntry(change));
}

} // namespace history
