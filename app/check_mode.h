#pragma once
// `netkestrel --check`: Populate and one test pass with the user's stored preferences, without
// showing a window and without saving; the configuration, the grid and the diagnosis printed as
// a table, or with --json as one JSON object.

#include <iosfwd>

// Exit codes: 0 when no row is reported, 1 when rows are reported, 2 on an error.
int runCheck(std::ostream& out, std::ostream& err);
