/*
 * Turns the arguments into a filled CommandLine or one error text. CheckCommandLine steps over
 * what belongs to Qt, looks the rest up in the kOptions table and has checkValue store the values;
 * checkCombination then judges the set of names seen, chooses the command and settles the flags.
 * Because combinations are judged last, options may come in any order. The checking helpers return
 * an error string, and an empty one means success.
 */
#include "app/command_line.h"

#include "app/since_time.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

// Both views point at string literals, so names taken from the table stay valid after the
// arguments are gone.
struct Option {
    std::string_view name;
    std::string_view takes; // what its value may be; empty for an option without one
};

constexpr std::string_view kSinceForms = "24h, 7d or an ISO 8601 time such as 2026-12-16T08:00:00Z";

// A non-empty second field is what makes the parser consume the next argument, besides being the
// wording of its error messages.
constexpr std::array kOptions{
    Option{"--check", ""},   Option{"--json", ""},        Option{"--no-history", ""},
    Option{"--adapter", "an adapter's name"},
    Option{"--history", ""}, Option{"--outages", ""},     Option{"--since", kSinceForms},
    Option{"--format", "csv or json"}, Option{"--screenshot", "a folder"}, Option{"--help", ""},
    Option{"--textfile", "a file's path"},
    Option{"--version", ""},  Option{"--minimised", ""},
};

// Another spelling of one of the options above, counted as that option.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSpellings{{{"--minimized", "--minimised"}}};

// Qt's options for every program (QApplication and QGuiApplication on Linux), read by Qt itself;
// a program with raised privileges never passes them on (SecureArguments).
constexpr std::array<std::string_view, 12> kQtOptionsWithValue{
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-display", "-geometry", "-style", "-stylesheet"};
constexpr std::array<std::string_view, 2> kQtFlags{"-reverse", "-widgetcount"};
constexpr std::array<std::string_view, 3> kQtJoined{"-style=", "-stylesheet=", "-qmljsdebugger="};

const Option* ownOption(std::string_view argument)
{
    // Mapped before the lookup, so --minimized and --minimised given together count as the same
    // option given twice.
    for (const auto& [spelling, name] : kSpellings)
        if (argument == spelling)
            argument = name;
    const auto at = std::find_if(kOptions.begin(), kOptions.end(),
                                 [argument](const Option& o) { return o.name == argument; });
    return at == kOptions.end() ? nullptr : &*at;
}

bool qtFlag(std::string_view argument)
{
    // A joined form needs text after its equals sign: "-style=fusion" belongs to Qt, while a bare
    // "-style=" does not and ends as an unknown option.
    return std::find(kQtFlags.begin(), kQtFlags.end(), argument) != kQtFlags.end()
        || std::any_of(kQtJoined.begin(), kQtJoined.end(),
                       [argument](std::string_view p) { return argument.size() > p.size() && argument.starts_with(p); });
}

bool qtOptionWithValue(std::string_view argument)
{
    return std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), argument) != kQtOptionsWithValue.end();
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The option's value, when one follows: the next argument, unless it is an option itself.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::size_t at)
{
    if (at + 1 >= arguments.size())
        return std::nullopt;
    const std::string& next = arguments[at + 1];
    // Only known options are refused as values: "--adapter --json" has no value, but "--adapter
    // --foo" takes "--foo" as the adapter's name.
    if (ownOption(next) || qtFlag(next) || qtOptionWithValue(next))
        return std::nullopt;
    return next;
}

// What the option's value may be: --format's formats are the command's own.
std::string takes(const Option& option, bool check)
{
    // The table describes the formats of the history commands, so under --check the message has to
    // name the other one.
    return option.name == "--format" && check ? "prometheus" : std::string(option.takes);
}

std::string wrongValue(const Option& option, const std::string& value, bool check = false)
{
    return std::string(option.name) + " takes " + takes(option, check) + ", not " + quoted(value);
}

// Empty when the value has the option's form.
// Empty when the value has the option's form; `check`: --check is given.
std::string checkValue(const Option& option, const std::string& value, bool check, std::int64_t nowMs,
                       CommandLine& line)
{
    if (option.name == "--format") {
        // With --check only prometheus passes; without it only csv and json do.
        if (check ? value != "prometheus" : value != "csv" && value != "json")
            return wrongValue(option, value, check);
        line.format = value;
    } else if (option.name == "--since") {
        // Stored before it is tested: an empty result means that the text was in none of the
        // accepted forms.
        line.sinceMs = ParseSince(value, nowMs);
        if (!line.sinceMs)
            return wrongValue(option, value);
    } else if (option.name == "--screenshot") {
        if (value.empty())
            return wrongValue(option, value);
        line.screenshotFolder = value;
    } else if (option.name == "--textfile") {
        // A trailing slash names a folder, not a file that can be written.
        if (value.empty() || value.back() == '/')
            return wrongValue(option, value);
        line.textfile = value;
    } else if (option.name == "--adapter") {
        if (value.empty())
            return wrongValue(option, value);
        line.adapter = value;
    }
    return {};
}

// --check's metrics: --format prometheus, which --textfile implies; then the format is settled.
template <class Has>
std::string checkMetrics(const Has& has, CommandLine& line)
{
    // Relies on checkCombination having chosen the command already.
    if (line.command != Command::Check)
        return {};
    // The format is "csv" unless --format was given, and under --check that option accepts only
    // prometheus, so this is true exactly when the user asked for it.
    const bool prometheus = line.format == "prometheus";
    if (has("--json") && (prometheus || has("--textfile")))
        return std::string(has("--textfile") ? "--textfile" : "--format prometheus") + " and --json do not go together";
    // runCheck decides by the format alone, so a lone --textfile has to change it from the default
    // "csv".
    if (has("--textfile"))
        line.format = "prometheus";
    return {};
}

// Empty when the options given go together.
std::string checkCombination(const std::set<std::string_view>& given, CommandLine& line)
{
    const auto has = [&given](std::string_view name) { return given.count(name) != 0; };
    // These two win over every rule below, and help wins over version. Values were checked
    // earlier, so "--help --since" without a time is still an error.
    if (has("--help") || has("--version")) {
        line.command = has("--help") ? Command::Help : Command::Version;
        return {};
    }
    constexpr std::array<std::pair<std::string_view, Command>, 4> kCommands{
        {{"--check", Command::Check}, {"--history", Command::History}, {"--outages", Command::Outages},
         {"--screenshot", Command::Screenshot}}};
    std::string_view chosen;
    // Conflicts are named in the table's order, not the user's: "--outages --history" reports
    // "--history and --outages".
    for (const auto& [name, command] : kCommands) {
        if (!has(name))
            continue;
        if (!chosen.empty())
            return std::string(chosen) + " and " + std::string(name) + " do not go together";
        // Stays empty when no command option is given, which leaves the command at Window.
        chosen = name;
        line.command = command;
    }
    for (const std::string_view name : {"--json", "--no-history", "--adapter", "--textfile"})
        if (has(name) && line.command != Command::Check)
            return std::string(name) + " goes only with --check";
    // Only the window can start minimised, so any chosen command rules it out.
    if (has("--minimised") && !chosen.empty())
        return "--minimised and " + std::string(chosen) + " do not go together";
    line.minimised = has("--minimised");
    line.json = has("--json");
    line.keepHistory = !has("--no-history");
    // Comes after the command is set, and may still change the format.
    if (std::string error = checkMetrics(has, line); !error.empty())
        return error;
    // --format passes under --check as well, since checkValue has already limited it to prometheus
    // there.
    for (const std::string_view name : {"--since", "--format"})
        if (has(name) && line.command != Command::History && line.command != Command::Outages
            && !(name == "--format" && line.command == Command::Check))
            return std::string(name) + " goes only with --history or --outages";
    return {};
}

CheckedCommandLine failed(std::string error) { return {std::nullopt, std::move(error)}; }

} // namespace

CheckedCommandLine CheckCommandLine(const std::vector<std::string>& arguments, std::int64_t nowMs)
{
    CommandLine line;
    std::set<std::string_view> given;
    // Looked up ahead of the loop, because in "--format prometheus --check" the value is judged
    // before the loop reaches --check.
    const bool check = std::find(arguments.begin(), arguments.end(), "--check") != arguments.end();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (qtFlag(argument))
            continue;
        if (qtOptionWithValue(argument)) {
            if (!valueAfter(arguments, i))
                return failed(argument + " takes a value; none given");
            // Steps over Qt's value, which would otherwise be refused as an unexpected argument.
            ++i;
            continue;
        }
        const Option* option = ownOption(argument);
        if (!option)
            return failed((argument.starts_with('-') ? "unknown option " : "unexpected argument ") + quoted(argument));
        // Compares the table's name but reports the spelling that the user typed.
        if (given.count(option->name))
            return failed(argument + " is given twice");
        given.insert(option->name);
        if (option->takes.empty())
            continue;
        const auto value = valueAfter(arguments, i);
        if (!value)
            return failed(argument + " takes " + takes(*option, check) + "; none given");
        // Skips the value, so that the loop continues with the argument after it.
        ++i;
        if (std::string error = checkValue(*option, *value, check, nowMs, line); !error.empty())
            return failed(std::move(error));
    }
    if (std::string error = checkCombination(given, line); !error.empty())
        return failed(std::move(error));
    return {line, {}};
}

std::optional<int> OwnOptionValues(std::string_view argument)
{
    const Option* option = ownOption(argument);
    if (!option)
        return std::nullopt;
    // 0 means one of our options without a value, which callers can tell from an empty result for
    // a foreign argument: --json gives 0, --since gives 1, -style gives none.
    return option->takes.empty() ? 0 : 1;
}

void PrintCommandLineError(std::ostream& err, const std::string& error)
{
    err << "netkestrel: " << error << "\nTry \"netkestrel --help\" for the options.\n";
}
