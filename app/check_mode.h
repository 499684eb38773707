#pragma once
// `netkestrel --check`: Populate and one test pass with the user's stored preferences, without
// showing a window and without saving; the diagnosis (verdict first), the configuration and the
// grid printed for a person, or with --json as one JSON object; with --format prometheus the
// metrics, printed or (--textfile) written over a file for node_exporter's textfile collector.

#include "app/command_line.h"

#include <iosfwd>

// Exit codes from the diagnosis's verdict (CheckExitCode); 2 also on an error or an unknown
// --adapter, or when the metrics file cannot be written (the old one is left as it was).
int runCheck(const CommandLine& line, std::ostream& out, std::ostream& err);
