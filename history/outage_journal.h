#pragma once
// An outage beginning or ending, as one journal entry when the pass that shows it is recorded:
// the store knows the outage the pass follows, so the window and every --check that keeps history
// tell the journal the same outages that --outages lists.

#include "history/outages.h"
#include "history/pass_record.h"
#include "platform/core/journal.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace history {

class HistoryStore;

// The ids journalctl MESSAGE_ID= finds the entries by; they never change.
constexpr const char* OutageBeganId = "0cd5cb44de1943dea4dbe0eccf131b0a";
constexpr const char* OutageEndedId = "87e393418907409eb50b03adad66ff86";

struct OutageChange {
    bool began = false;
    diagnosis::Layer layer = diagnosis::Layer::Loopback;
    std::int64_t durationMs = 0; // of an outage that ended
};

// What `pass` does to `open`, the outage the recorded passes end in (none when the last one
// worked): a working pass ends it, a failing one begins one where none lasts, and a pass after
// a gap longer than `maxGapMs` ends it at its last failing pass, as FindOutages does, before it
// may begin another.
std::vector<OutageChange> OutageChanges(const std::optional<Outage>& open, const VerdictAt& pass,
                                        std::int64_t maxGapMs = DefaultOutageGapMs);

// The entry: MESSAGE_ID, MESSAGE, PRIORITY, SYSLOG_IDENTIFIER=netkestrel, LAYER and, when it
// ended, DURATION in whole seconds.
platform::JournalFields OutageEntry(const OutageChange& change);

// The outage the store's passes end in, read before a pass is appended; none on any error.
std::optional<Outage> LastingOutage(const HistoryStore& store, std::int64_t nowMs);

// Sends each change's entry; a journal that is not there is no error.
void JournalOutages(const std::optional<Outage>& open, const PassRecord& pass);

} // namespace history
