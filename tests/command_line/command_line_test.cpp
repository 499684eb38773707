// The command line as the program checks it: every wrong one refused with a line naming what is
// wrong, the right ones read as written, and the --since forms, including every time the
// program prints itself.

#include "app/command_line.h"
#include "app/since_time.h"
#include "history/export_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

// The fixed "now" handed to every check in this file, so that a span such as 24h gives one exact
// expected value whenever the tests run.
constexpr std::int64_t kT0 = 1'797'497'600'000; // 2026-12-17T08:53:20Z
constexpr std::int64_t kHourMs = 3600'000;

// The zone for one test; POSIX rules, so no time-zone database is needed.
class ScopedZone {
public:
    // Puts the whole process in another time zone until the object goes out of scope. TZ is
    // process-wide, so without the destructor the zone would leak into later tests. tzset makes
    // the C library take up the changed variable.
    explicit ScopedZone(const char* zone)
    {
        // The old value has to be copied before setenv, because the text that getenv points to may
        // be changed or freed by it.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone()
    {
        // A variable that was unset is unset again rather than set to an empty text, which the C
        // library treats as a different setting.
        old_ ? (void)::setenv("TZ", old_->c_str(), 1) : (void)::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as a TZ holding an empty text.
    std::optional<std::string> old_;
};

// One refused command line: the arguments without the program's own name, and the exact error
// expected for them.
struct Wrong {
    std::vector<std::string> arguments;
    std::string error;
};

// The rows also fix which complaint wins and how it is worded. An unknown option is reported even
// beside --help. Two options that clash are named in one fixed order, whatever order they were
// typed in: "--outages --history" and its reverse would both read "--history and --outages".
TEST(CommandLine, EveryWrongOneNamesWhatIsWrong)
{
    // The common start of the --since errors; a row adds "; none given" when the value is missing,
    // or the refused value in quotes.
    const std::string since = "--since takes 24h, 7d or an ISO 8601 time such as 2026-12-16T08:00:00Z";
    // A following argument that begins with "--" is not taken as a value, so "--adapter --json"
    // counts as a missing name. One dash is taken: "-5h" reaches the --since check and is refused
    // there as a value. What --format accepts depends on --check standing anywhere on the line,
    // before or after it. Both spellings of --minimised are one option: giving both is a repeat
    // named by the second spelling, while the clash errors use "--minimised" for either.
    const std::vector<Wrong> cases = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--history", "--bogus"}, "unknown option \"--bogus\""},
        {{"--check", "-x"}, "unknown option \"-x\""},
        {{"--Check"}, "unknown option \"--Check\""},
        {{"--since=24h", "--history"}, "unknown option \"--since=24h\""},
        {{"-platformx", "foo"}, "unknown option \"-platformx\""},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--history", "stray"}, "unexpected argument \"stray\""},
        {{"--bogus", "--help"}, "unknown option \"--bogus\""},
        {{"--history", "--since"}, since + "; none given"},
        {{"--history", "--since", "--format", "json"}, since + "; none given"},
        {{"--history", "--format"}, "--format takes csv or json; none given"},
        {{"--screenshot"}, "--screenshot takes a folder; none given"},
        {{"-platform"}, "-platform takes a value; none given"},
        {{"-session", "--check"}, "-session takes a value; none given"},
        {{"--history", "--format", "xml"}, "--format takes csv or json, not \"xml\""},
        {{"--history", "--format", "JSON"}, "--format takes csv or json, not \"JSON\""},
        {{"--history", "--since", "2026-02-30"}, since + ", not \"2026-02-30\""},
        {{"--outages", "--since", "yesterday"}, since + ", not \"yesterday\""},
        {{"--outages", "--since", "-5h"}, since + ", not \"-5h\""},
        {{"--screenshot", ""}, "--screenshot takes a folder, not \"\""},
        {{"--check", "--check"}, "--check is given twice"},
        {{"--history", "--since", "1h", "--since", "2h"}, "--since is given twice"},
        {{"--check", "--history"}, "--check and --history do not go together"},
        {{"--outages", "--history"}, "--history and --outages do not go together"},
        {{"--screenshot", "/tmp/x", "--check"}, "--check and --screenshot do not go together"},
        {{"--json"}, "--json goes only with --check"},
        {{"--history", "--no-history"}, "--no-history goes only with --check"},
        {{"--since", "24h"}, "--since goes only with --history or --outages"},
        {{"--check", "--format", "json"}, "--format takes prometheus, not \"json\""},
        {{"--format", "csv", "--check"}, "--format takes prometheus, not \"csv\""},
        {{"--check", "--format"}, "--format takes prometheus; none given"},
        {{"--format", "prometheus"}, "--format takes csv or json, not \"prometheus\""},
        {{"--history", "--format", "prometheus"}, "--format takes csv or json, not \"prometheus\""},
        {{"--check", "--json", "--format", "prometheus"}, "--format prometheus and --json do not go together"},
        {{"--check", "--json", "--textfile", "/x/m.prom"}, "--textfile and --json do not go together"},
        {{"--textfile", "/x/m.prom"}, "--textfile goes only with --check"},
        {{"--outages", "--textfile", "/x/m.prom"}, "--textfile goes only with --check"},
        {{"--check", "--textfile"}, "--textfile takes a file's path; none given"},
        {{"--check", "--textfile", ""}, "--textfile takes a file's path, not \"\""},
        {{"--check", "--textfile", "/x/"}, "--textfile takes a file's path, not \"/x/\""},
        {{"--adapter", "eth0"}, "--adapter goes only with --check"},
        {{"--history", "--adapter", "eth0"}, "--adapter goes only with --check"},
        {{"--check", "--adapter"}, "--adapter takes an adapter's name; none given"},
        {{"--check", "--adapter", "--json"}, "--adapter takes an adapter's name; none given"},
        {{"--check", "--adapter", ""}, "--adapter takes an adapter's name, not \"\""},
        {{"--check", "--adapter", "a", "--adapter", "b"}, "--adapter is given twice"},
        {{"--minimised", "--check"}, "--minimised and --check do not go together"},
        {{"--history", "--minimized"}, "--minimised and --history do not go together"},
        {{"--screenshot", "/tmp/x", "--minimised"}, "--minimised and --screenshot do not go together"},
        {{"--minimised", "--minimized"}, "--minimized is given twice"},
        {{"--minimised", "yes"}, "unexpected argument \"yes\""},
        {{"--Minimised"}, "unknown option \"--Minimised\""},
    };
    // The expected error is printed with the first check because it tells which row failed.
    for (const Wrong& c : cases) {
        const CheckedCommandLine checked = CheckCommandLine(c.arguments, kT0);
        EXPECT_FALSE(checked.line) << c.error;
        EXPECT_EQ(checked.error, c.error);
    }
}

TEST(CommandLine, TheErrorIsOneLineAndTheHint)
{
    // The errors in the table above carry neither the program's name nor a line end; both are
    // added here, with the hint as a second line.
    std::ostringstream err;
    PrintCommandLineError(err, "unknown option \"--bogus\"");
    EXPECT_EQ(err.str(), "netkestrel: unknown option \"--bogus\"\nTry \"netkestrel --help\" for the options.\n");
}

TEST(CommandLine, RightOnesAreReadAsWritten)
{
    // Falls back to a default CommandLine when the arguments are refused, so the failure is
    // reported with its error and the test goes on instead of reading an empty optional.
    const auto read = [](std::vector<std::string> arguments) {
        const CheckedCommandLine checked = CheckCommandLine(arguments, kT0);
        EXPECT_TRUE(checked.line) << checked.error;
        return checked.line.value_or(CommandLine{});
    };
    EXPECT_EQ(read({}).command, Command::Window);
    // Read with no other option to fix the defaults: history is kept, output is not JSON, and no
    // adapter is named.
    const CommandLine plain = read({"--check"});
    EXPECT_EQ(plain.command, Command::Check);
    EXPECT_FALSE(plain.json);
    EXPECT_TRUE(plain.keepHistory);
    EXPECT_EQ(plain.adapter, "");
    // The command may come after the options that belong to it, and an adapter's name with blanks
    // is a single argument.
    const CommandLine check = read({"--no-history", "--adapter", "Wired LAN 2", "--check", "--json"});
    EXPECT_EQ(check.command, Command::Check);
    EXPECT_TRUE(check.json);
    EXPECT_FALSE(check.keepHistory);
    EXPECT_EQ(check.adapter, "Wired LAN 2");
    const CommandLine history = read({"--history", "--since", "2h", "--format", "json"});
    EXPECT_EQ(history.command, Command::History);
    // Two hours are 7'200'000 ms, so the expected start is 1'797'490'400'000.
    EXPECT_EQ(history.sinceMs, kT0 - 2 * kHourMs);
    EXPECT_EQ(history.format, "json");
    // --textfile needs no --format: it writes the metrics and nothing else.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--check", "--textfile", "/run/m.prom"}, {"--format", "prometheus", "--textfile", "/run/m.prom", "--check"}}) {
        const CommandLine metrics = read(arguments);
        EXPECT_EQ(metrics.command, Command::Check);
        // The first row gives no --format, so this value must come from --textfile itself; the
        // second row says the same thing explicitly and in another order.
        EXPECT_EQ(metrics.format, "prometheus");
        EXPECT_EQ(metrics.textfile, "/run/m.prom");
        EXPECT_FALSE(metrics.json);
    }
    // The metrics format without a file leaves the path empty, so the two settings can be told
    // apart.
    const CommandLine printed = read({"--check", "--format", "prometheus", "--no-history"});
    EXPECT_EQ(printed.format, "prometheus");
    EXPECT_EQ(printed.textfile, "");
    EXPECT_EQ(plain.format, "csv"); // not prometheus: --check prints its text
    const CommandLine outages = read({"--outages"});
    EXPECT_EQ(outages.command, Command::Outages);
    // No --since leaves the optional empty; a 0 would be a real time, the start of 1970.
    EXPECT_FALSE(outages.sinceMs);
    EXPECT_EQ(outages.format, "csv");
    // A folder may begin with a single dash, since only a following "--" argument is read as a
    // missing value.
    EXPECT_EQ(read({"--screenshot", "-shots"}).screenshotFolder, "-shots");
    EXPECT_FALSE(read({}).minimised);
    // The two spellings set the same flag, and neither is a command: the window is still what
    // starts.
    for (const char* spelling : {"--minimised", "--minimized"}) {
        const CommandLine tray = read({spelling});
        EXPECT_EQ(tray.command, Command::Window) << spelling;
        EXPECT_TRUE(tray.minimised) << spelling;
    }
    // "10abc" must be consumed as the value of -session; left over, it would be refused as an
    // unexpected argument.
    EXPECT_TRUE(read({"-session", "10abc", "--minimised"}).minimised);
    // Help wins over version and version over a command. These pairs are therefore not errors,
    // unlike two commands together.
    EXPECT_EQ(read({"--version", "--check"}).command, Command::Version);
    EXPECT_EQ(read({"--version", "--help"}).command, Command::Help);
    // Qt's own options stay Qt's: a session manager restarts the window with -session.
    EXPECT_EQ(read({"-session", "10abc", "-reverse", "-style=Fusion", "-platform", "xcb"}).command, Command::Window);
    // A Qt option and its value are stepped over, so the program's own command after them is still
    // found.
    EXPECT_EQ(read({"-style", "Fusion", "--check"}).command, Command::Check);
}

// The result has three meanings: 1 for an option of the program that takes a value, 0 for one that
// stands alone, and empty for an option that is not its own. Treating empty as 0 would mix up the
// last two.
TEST(CommandLine, OwnOptionsAndTheirValues)
{
    EXPECT_EQ(OwnOptionValues("--since"), 1);
    EXPECT_EQ(OwnOptionValues("--screenshot"), 1);
    EXPECT_EQ(OwnOptionValues("--adapter"), 1); // a raised start keeps its value
    EXPECT_EQ(OwnOptionValues("--textfile"), 1);
    EXPECT_EQ(OwnOptionValues("--check"), 0);
    EXPECT_EQ(OwnOptionValues("--minimized"), 0); // a raised start keeps it too
    EXPECT_FALSE(OwnOptionValues("-platform"));
    EXPECT_FALSE(OwnOptionValues("--bogus"));
}

// One text for --since and the time it stands for in milliseconds since 1970; nullopt means that
// the text is refused.
struct SinceCase {
    std::string text;
    std::optional<std::int64_t> expected;
};

// The failing text is printed in quotes so that a leading or trailing blank, which some rows test,
// can be seen.
void expectSince(const std::vector<SinceCase>& cases)
{
    for (const SinceCase& c : cases)
        EXPECT_EQ(ParseSince(c.text, kT0), c.expected) << '"' << c.text << '"';
}

// A span is a whole number followed directly by one lower-case unit. The largest number accepted
// here is 100000: as seconds it gives 100'000'000 ms, and 100001s is refused. Zero is allowed and
// means now.
TEST(ParseSince, SpansBackFromNow)
{
    expectSince({
        {"90s", kT0 - 90'000},
        {"30m", kT0 - 30 * 60'000},
        {"24h", kT0 - 24 * kHourMs},
        {"7d", kT0 - 7 * 24 * kHourMs},
        {"0h", kT0},
        {"100000s", kT0 - 100'000'000},
        {"100001s", std::nullopt},
        {"", std::nullopt},
        {"h", std::nullopt},
        {"-5h", std::nullopt},
        {"+5h", std::nullopt},
        {"5 h", std::nullopt},
        {"5H", std::nullopt},
        {"5w", std::nullopt},
        {"5hh", std::nullopt},
        {"1.5h", std::nullopt},
    });
}

// The offset is taken away from the written time: 14:23:20+05:30 less five and a half hours is
// 08:53:20Z. The -12:00 row starts on the 16th and lands on the 17th, so the date must carry over
// too. A fraction is read by place, not as a count: ".5" is 500 ms and ".12" is 120 ms, with
// digits after the third adding nothing here.
TEST(ParseSince, IsoTimesWithZones)
{
    expectSince({
        {"2026-12-17T08:53:20Z", kT0},
        {"2026-12-17T08:53Z", kT0 - 20'000},
        {"2026-12-17 08:53:20Z", kT0},
        {"2026-12-17T09:53:20+01:00", kT0},
        {"2026-12-17T07:53:20-01:00", kT0},
        {"2026-12-17T14:23:20+05:30", kT0},
        {"2026-12-17T22:53:20+14:00", kT0},
        {"2026-12-16T20:53:20-12:00", kT0},
        {"2026-12-17T08:53:20-00:00", kT0},
        {"2026-12-17T08:53:20.5Z", kT0 + 500},
        {"2026-12-17T08:53:20.12Z", kT0 + 120},
        {"2026-12-17T08:53:20,250Z", kT0 + 250},
        {"2026-12-17T08:53:20.123456789Z", kT0 + 123},
        {"2024-02-29T00:00Z", 1'709'164'800'000},
        {"2000-02-29T00:00Z", 951'782'400'000},
        {"2026-12-31T23:59:59.999Z", 1'798'761'599'999},
    });
}

// The C library's own conversions would roll 30 February over into March, so each field needs a
// check of its own. The rows sit just past the limits that the accepted times reach: +14:01 and
// -12:01 against +14:00 and -12:00, ten fraction digits against nine, and 29 February in 2100,
// which is no leap year although 2000 is one.
TEST(ParseSince, OnlyRealDatesTimesAndOffsets)
{
    expectSince({
        {"2026-02-29", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-11-31", std::nullopt},
        {"2026-04-31T00:00Z", std::nullopt},
        {"2100-02-29T00:00Z", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-12-00", std::nullopt},
        {"2026-12-17T24:00Z", std::nullopt},
        {"2026-12-17T25:00Z", std::nullopt},
        {"2026-12-17T08:60Z", std::nullopt},
        {"2026-12-17T08:53:60Z", std::nullopt},
        {"2026-12-17T08:53:20+24:00", std::nullopt},
        {"2026-12-17T08:53:20-99:99", std::nullopt},
        {"2026-12-17T08:53:20+14:01", std::nullopt},
        {"2026-12-17T08:53:20-12:01", std::nullopt},
        {"2026-12-17T08:53:20+01:60", std::nullopt},
        {"2026-12-17T08:53:20+1", std::nullopt},
        {"2026-12-17T08:53:20+0100", std::nullopt},
        {"2026-12-17T08:53:20.Z", std::nullopt},
        {"2026-12-17T08:53:20.1234567890Z", std::nullopt},
        {"2026-12-17T08:53.5Z", std::nullopt},
        {"2026-12-17Z", std::nullopt},
        {"2026-12-17T", std::nullopt},
        {"2026-12-17T8:53Z", std::nullopt},
        {"2026-1-17", std::nullopt},
        {"2026-+1-17", std::nullopt},
        {"2026-12- 7", std::nullopt},
        {" 2026-12-17", std::nullopt},
        {"2026-12-17 ", std::nullopt},
        {"2026-12-17junk", std::nullopt},
        {"2026-12-17T08:53:20zz", std::nullopt},
        {"2026-12-17t08:53:20z", std::nullopt},
        {"20261217T085320Z", std::nullopt},
    });
}

TEST(ParseSince, WithoutAZoneLocalTime)
{
    // In a POSIX rule the sign is reversed, so CET-1 is one hour ahead of UTC. Summer time runs
    // from the last Sunday of March at 02:00 to the last Sunday of October at 03:00. On 2026-03-29
    // the clock therefore goes from 02:00 straight to 03:00, which is 01:00Z. The object must live
    // until the cases have been read.
    const ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    expectSince({
        {"2026-12-17T09:53:20", kT0},
        {"2026-12-17 09:53:20.250", kT0 + 250},
        {"2026-12-17", 1'797'462'000'000},       // midnight, UTC+1
        {"2026-07-01T12:00", 1'782'900'000'000}, // summer time: UTC+2
        // The hour skipped when summer time starts does not exist on the clock.
        {"2026-03-29T02:30", std::nullopt},
        {"2026-03-29T03:00", 1'774'746'000'000},
    });
}

// A time the program prints (CSV, JSON, the History page's export) read back is the same time.
TEST(ParseSince, TheProgramsOwnTimesReadBack)
{
    // The values cover a time without milliseconds, fractions with leading and trailing zeros,
    // 1970 itself, a leap day and the last millisecond of a year. The casts give the list one
    // element type.
    for (const std::int64_t ms : {kT0, kT0 + 1, kT0 + 999, kT0 + 120, std::int64_t(0), std::int64_t(951'782'400'000),
                                  std::int64_t(1'798'761'599'999), std::int64_t(4'102'444'799'999)}) {
        // No zone is set here, so the round trip has to hold in whatever zone the test machine
        // uses.
        const std::string printed = history::IsoTime(ms);
        EXPECT_EQ(ParseSince(printed, kT0), ms) << printed;
    }
}

} // namespace
