#pragma once
// Structured entries for the systemd journal, sent with its native protocol over its datagram
// socket: no library, and nothing waits. Where no journal listens (another init, a container),
// the entry is dropped without a word.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Field names: upper-case letters, digits and underscores, not starting with an underscore.
using JournalFields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view JournalSocketPath = "/run/systemd/journal/socket";

// One datagram: KEY=value lines; a value holding a line feed as KEY, a line feed, its length in
// 64-bit little-endian and the value. Fields with a name the journal refuses are left out.
std::string JournalDatagram(const JournalFields& fields);

// Sends without blocking; false when nothing took it.
bool SendToJournal(const JournalFields& fields, std::string_view socketPath = JournalSocketPath);

} // namespace platform
