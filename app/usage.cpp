/*
 * Writes the program's help and version texts to a stream the caller picks, so the same words can
 * go to standard output or standard error. Neither function parses options, flushes or ends the
 * program, and a failed write shows only in the stream's own state. The two share nothing and can
 * be called in any order.
 */
#include "app/usage.h"

// Nothing in this text is computed: when an option, a default or an exit status changes in the
// program, the wording has to be changed here by hand.
void PrintUsage(std::ostream& out)
{
    // The adjacent literals are joined at compile time into one string, so each line needs its own
    // newline escape; without it two lines run together. Descriptions start after 24 characters,
    // their continuations two further in: --json takes 6 spaces, 6 characters and 12 spaces.
    out << "Usage: netkestrel [OPTION]...\n"
           "Check from the inside out whether this computer's network connection works.\n"
           "Without options, open the window and put a traffic light in the system tray;\n"
           "if the window is already open in this session, bring it to the front.\n"
           "\n"
           "      --check           run Populate and one test pass without a window, print\n"
           "                          the diagnosis's verdict and layers, the configuration\n"
           "                          and the grid, and exit\n"
           "      --json            with --check: print one JSON object instead\n"
           "      --no-history      with --check: do not record the pass in the history\n"
           "      --adapter NAME    with --check: judge the adapter NAME (as the adapter\n"
           "                          box lists it, or its interface name), not the first\n"
           "      --history         print the recorded passes (of the last 24 hours)\n"
           "      --outages         print the recorded outages: runs of passes whose\n"
           "                          diagnosis found a failing layer\n"
           "      --since WHEN      with --history or --outages: from WHEN on, given as\n"
           "                          24h, 7d (hours, days; also s, m) or an ISO 8601 time:\n"
           "                          2026-12-16, 2026-12-16T08:00[:00[.000]] followed by\n"
           "                          Z, +01:00, -05:30 or nothing (local time)\n"
           "      --format FORMAT   with --history or --outages: csv (default) or json;\n"
           "                          with --check: prometheus, the pass as metrics\n"
           "      --textfile PATH   with --check: write the metrics over PATH at once, as\n"
           "                          node_exporter's textfile collector reads them, and\n"
           "                          print nothing (metrics, timer and alerts:\n"
           "                          docs/monitoring.md; man netkestrel, MONITORING)\n"
           "      --screenshot DIR  write pictures of the window's pages, the about box and\n"
           "                          the tray menu into DIR, and exit\n"
           "      --help            display this help and exit\n"
           "      --version         output version information and exit\n"
           "\n"
           "Exit status: 2 on a wrong command line, which is checked before anything runs.\n"
           "With --check, the diagnosis's verdict: 0 if no layer failed (remarks allowed:\n"
           "a row whose host ignores ping no longer gives 1 by itself), 1 if a layer\n"
           "failed, 2 if the check could not run (an error, an unknown adapter, or pings\n"
           "not allowed for this user). With --textfile, also 2 when the file cannot be\n"
           "written; the old file stays as it was.\n"
           "With --history or --outages: 0, or 2 on an error. Without options: 1 when the\n"
           "window open on this display does not answer.\n"
           "\n"
           "The history is kept in $XDG_STATE_HOME/netkestrel/history.sqlite\n"
           "(~/.local/state/netkestrel/history.sqlite when XDG_STATE_HOME is unset).\n"
           "\n"
           "Full documentation: man netkestrel\n";
}

void PrintVersion(std::ostream& out)
{
    // NK_VERSION has to be a macro for a string literal, since it is joined with its neighbours at
    // compile time. Keep the space before it, or C++ reads the name as a literal suffix.
    out << "netkestrel " NK_VERSION "\n";
}
