#pragma once
// `netkestrel --history` and `--outages`: the recorded passes or outages printed from the store,
// without a window, Populate or any network traffic.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Whether the arguments ask for one of these commands.
bool WantsHistoryCommand(const std::vector<std::string>& arguments);

// Exit codes: 0 when printed (an empty history too), 2 on a wrong option or an unreadable store.
int RunHistoryCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// --since: "90s", "30m", "24h", "7d", or an ISO 8601 time ("2026-12-16", "2026-12-16T08:00",
// "2026-12-16T08:00:00Z", "...+01:00"; without a zone, local time). UTC ms; none when unreadable.
std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs);
