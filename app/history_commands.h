#pragma once
// `netkestrel --history` and `--outages`: the recorded passes or outages printed from the store,
// without a window, Populate or any network traffic.

#include "app/command_line.h"

#include <ostream>

// `line` as CheckCommandLine gave it. Exit codes: 0 when printed (an empty history too), 2 on an
// unreadable store.
int RunHistoryCommand(const CommandLine& line, std::ostream& out, std::ostream& err);
