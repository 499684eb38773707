#pragma once
// The history as scripts and spreadsheets read it. JSON: one array, oldest first, of passes
// {"start", "end", "kind", "adapter", "verdict", "cells": [{"row", "column", "target", "state",
// "rtt_ms"}]} or of outages {"start", "end", "duration_s", "layer", "layers"}; times in ISO 8601
// UTC. CSV: a header line, then one line per cell of each pass, or one per outage. An outage's
// "layer" is the deepest that failed in it, "layers" every one in the order each first failed.

#include "history/history_store.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace history {

// "2026-12-16T09:15:02.250Z".
std::string IsoTime(std::int64_t utcMs);

void WritePassesJson(std::ostream& out, const std::vector<PassRecord>& passes);
void WritePassesCsv(std::ostream& out, const std::vector<PassRecord>& passes);
void WriteOutagesJson(std::ostream& out, const std::vector<Outage>& outages);
void WriteOutagesCsv(std::ostream& out, const std::vector<Outage>& outages);

} // namespace history
