#pragma once
// The times `--since` takes: a span back from now, or an ISO 8601 date and time.

#include <cstdint>
#include <optional>
#include <string>

// "90s", "30m", "24h", "7d" (a whole number up to 100000 and a unit), or an ISO 8601 time:
// "2026-12-16", "2026-12-16T08:00", "2026-12-16T08:00:00", the seconds with a fraction after '.'
// or ',' (1 to 9 digits, kept to the millisecond), 'T' or one space between date and time, and
// "Z", "+01:00" or "-05:30" after the time (offsets from -12:00 to +14:00; without one, local
// time). Only real dates and times count: 2026-02-30 and, in local time, an hour skipped by
// daylight saving time do not. UTC milliseconds; none when the text is none of these.
std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs);
