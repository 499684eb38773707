#pragma once
// The program's command line, checked whole before anything else runs: an unknown option, a
// missing value, a value of the wrong form or options that do not go together end the program
// with exit 2 before it opens a window or sends anything.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class Command { Window, Check, History, Outages, Screenshot, Help, Version };

struct CommandLine {
    Command command = Command::Window;
    bool minimised = false;              // --minimised (--minimized): the window starts in the tray
    bool json = false;                   // --check --json
    bool keepHistory = true;             // --check without --no-history
    std::string adapter;                 // --check --adapter NAME; empty: the first adapter
    std::optional<std::int64_t> sinceMs; // --history, --outages: UTC ms, from --since
    std::string format = "csv";          // --history, --outages
    // --check --textfile PATH: the metrics written to PATH (--format prometheus, given or not)
    std::string textfile;
    std::string screenshotFolder;        // --screenshot DIR
};

struct CheckedCommandLine {
    std::optional<CommandLine> line;
    std::string error; // one line naming the option, without the program's name
};

// `arguments` without the program name; `nowMs` is what --since 24h counts back from. Qt's own
// options (-platform NAME, -style NAME, -session ID, ...) are let through for Qt.
CheckedCommandLine CheckCommandLine(const std::vector<std::string>& arguments, std::int64_t nowMs);

// How many values follow one of the program's own options; none for any other argument.
std::optional<int> OwnOptionValues(std::string_view argument);

// The error on one line, then where to read about the options.
void PrintCommandLineError(std::ostream& err, const std::string& error);
