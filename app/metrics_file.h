#pragma once
// The file that `--check --textfile` leaves for a metrics collector.

#include <string>

// Writes the metrics over `path` as a reader may see it: a new file in the same folder, synced and
// renamed over the old one, which stays as it was on any failure. "" or the reason, for a person.
std::string WriteMetricsFile(const std::string& path, const std::string& text);
