// `--history` and `--outages` through the program's own option handling, against a store built
// in a temporary XDG_STATE_HOME: the exact JSON and CSV, and wrong options.

#include "app/history_commands.h"
#include "history_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

using namespace history_test;

namespace {

// Checks the two history commands at two levels. The in-process tests point XDG_STATE_HOME at a
// temporary folder and call run(), which checks the options, runs the command and captures both
// streams; the HistoryCommandsProgram tests start the built program through a shell. The expected
// timestamps follow from kT0, the 10 s spacing of the fixture's passes and smallPass's length, so
// changing one of these means changing the strings as well. The variable belongs to the whole
// process, so a ScopedStateHome has to outlive the commands of its test.
constexpr std::int64_t kT0 = 1'797'497'600'000; // 2026-12-17T08:53:20Z

// Sets the variable for the object's lifetime. The destructor removes it rather than restoring an
// earlier value, so two of these must not overlap.
class ScopedStateHome {
public:
    explicit ScopedStateHome(const std::string& dir) { ::setenv("XDG_STATE_HOME", dir.c_str(), 1); }
    ~ScopedStateHome() { ::unsetenv("XDG_STATE_HOME"); }
};

// Two cells worth reading, the rest not tested.
PassRecord smallPass(std::int64_t start, std::optional<Layer> verdict, history::PassKind kind)
{
    // The 1.5 s length shows up as the duration of an outage whose only failing pass is the last
    // one recorded.
    PassRecord pass{start, start + 1500, kind, "eth0", {}, {}, verdict};
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column)
            pass.cells.push_back({row, column, "h", CellState::NotApplicable, std::nullopt});
    // Cells are added row by row, three to a row, so the index is (row - 1) * 3 + column - 1: 0 is
    // row 1, column 1, and 9 is row 4, column 1.
    pass.cells[0] = {1, 1, "127.0.0.1", CellState::Replied, 0.0};
    // The quotes and the comma in the target force escaping in both formats. With a verdict this
    // cell failed and has no time; without one it replied in 2.5 ms.
    pass.cells[9] = {4, 1, "gw \"1\",x", verdict ? CellState::Failed : CellState::Replied,
                     verdict ? std::nullopt : std::optional(2.5)};
    return pass;
}

// `code` is the exit status; runProgram puts -1 there when the program did not exit normally.
struct Printed {
    int code;
    std::string out, err;
};

// As the program runs them: the command line checked, then the command.
Printed run(std::vector<std::string> arguments)
{
    std::ostringstream out, err;
    const CheckedCommandLine checked = CheckCommandLine(arguments, history::NowMs());
    if (!checked.line)
        PrintCommandLineError(err, checked.error);
    // A rejected command line never reaches the command: the status is 2 and `out` stays empty.
    const int code = checked.line ? RunHistoryCommand(*checked.line, out, err) : 2;
    return {code, out.str(), err.str()};
}

// Stores four passes: working at 08:53:20, gateway failing at :30, working at :40, DNS 1 failing
// at :50. They make two outages, one closed by the working pass at :40 and one still open.
class HistoryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limits are this wide so that retention leaves the passes alone, whose dates are
        // fixed while the test may run on any day.
        auto store = OpenStore(StorePath(home), {std::int64_t(1) << 50, std::int64_t(1) << 40, 1000});
        ASSERT_EQ(store->append(smallPass(kT0, std::nullopt, history::PassKind::Manual)), history::StoreError{});
        ASSERT_EQ(store->append(smallPass(kT0 + 10'000, Layer::Gateway, history::PassKind::Automatic)), history::StoreError{});
        ASSERT_EQ(store->append(smallPass(kT0 + 20'000, std::nullopt, history::PassKind::Check)), history::StoreError{});
        ASSERT_EQ(store->append(smallPass(kT0 + 30'000, Layer::Dns1, history::PassKind::Check)), history::StoreError{});
    }
    // Declared before `state`, which reads its path while being constructed. Destruction goes the
    // other way: the variable is unset first.
    TempDir home;
    ScopedStateHome state{home.path()};
};

// Returns the text before the n-th newline, or all of it when there are fewer. For "[\n{" and n =
// 1 the newline is found at index 1, which gives "[".
std::string firstLines(const std::string& text, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = text.find('\n', at + 1);
    return text.substr(0, at);
}

} // namespace

TEST_F(HistoryCommands, OutagesAsJson)
{
    const Printed r = run({"--outages", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The first outage lasts from the failing pass's start to the next working pass's start, :30
    // to :40. No working pass follows the second, so its end is null and its duration stops at the
    // end of its only pass, 1.5 s.
    EXPECT_EQ(r.out, "[\n"
                     "{\"start\": \"2026-12-17T08:53:30.000Z\", \"end\": \"2026-12-17T08:53:40.000Z\", "
                     "\"duration_s\": 10, \"layer\": \"gateway\", \"layers\": [\"gateway\"]},\n"
                     "{\"start\": \"2026-12-17T08:53:50.000Z\", \"end\": null, \"duration_s\": 1.5, \"layer\": \"dns1\", "
                     "\"layers\": [\"dns1\"]}\n"
                     "]\n");
}

TEST_F(HistoryCommands, OutagesAsCsvByDefault)
{
    // :45 lies after the first outage, so just the open one is left; its missing end becomes an
    // empty field.
    const Printed r = run({"--outages", "--since", "2026-12-17T08:53:45Z"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "start,end,duration_s,layer,layers\r\n2026-12-17T08:53:50.000Z,,1.5,dns1,dns1\r\n");
}

// The cause moving on within one outage: "layer" keeps the deepest, as it always did, and the
// sequence follows in both formats.
TEST_F(HistoryCommands, AnOutageWhoseCauseMovedListsItsLayersInOrder)
{
    auto store = OpenStore(StorePath(home), {std::int64_t(1) << 50, std::int64_t(1) << 40, 1000});
    // These two passes prolong the open outage. It starts at 08:53:50, and its last pass starts at
    // 08:54:10 and ends 1.5 s later, so it lasts 21.5 s.
    ASSERT_EQ(store->append(smallPass(kT0 + 40'000, Layer::Dns2, history::PassKind::Check)), history::StoreError{});
    ASSERT_EQ(store->append(smallPass(kT0 + 50'000, Layer::Gateway, history::PassKind::Check)), history::StoreError{});
    const Printed csv = run({"--outages", "--since", "2026-12-17T08:53:45Z"});
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out, "start,end,duration_s,layer,layers\r\n2026-12-17T08:53:50.000Z,,21.5,gateway,dns1 dns2 gateway\r\n");
    const Printed json = run({"--outages", "--since", "2026-12-17T08:53:45Z", "--format", "json"});
    EXPECT_EQ(json.out, "[\n{\"start\": \"2026-12-17T08:53:50.000Z\", \"end\": null, \"duration_s\": 21.5, "
                        "\"layer\": \"gateway\", \"layers\": [\"dns1\", \"dns2\", \"gateway\"]}\n]\n");
}

TEST_F(HistoryCommands, PassesAsJsonOldestFirst)
{
    // 09:53:25+01:00 is 08:53:25Z, which leaves out the pass at :20. If the offset were ignored,
    // no pass would be late enough to print.
    const Printed r = run({"--history", "--since", "2026-12-17T09:53:25+01:00", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string cells = ", \"cells\": [{\"row\": 1, \"column\": 1, \"target\": \"127.0.0.1\", \"state\": "
                              "\"replied\", \"rtt_ms\": 0}, {\"row\": 1, \"column\": 2, \"target\": \"h\", \"state\": "
                              "\"not-applicable\", \"rtt_ms\": null}";
    EXPECT_EQ(firstLines(r.out, 1), "[");
    // Index 1 is the newline right after the opening bracket, so the match there proves that the
    // oldest remaining pass comes first.
    EXPECT_EQ(r.out.find("\n{\"start\": \"2026-12-17T08:53:30.000Z\", \"end\": \"2026-12-17T08:53:31.500Z\", "
                         "\"kind\": \"automatic\", \"adapter\": \"eth0\", \"verdict\": \"gateway\"" + cells),
              1u)
        << r.out;
    EXPECT_NE(r.out.find("{\"row\": 4, \"column\": 1, \"target\": \"gw \\\"1\\\",x\", \"state\": \"failed\", "
                         "\"rtt_ms\": null}"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"kind\": \"check\", \"adapter\": \"eth0\", \"verdict\": null"), std::string::npos);
    EXPECT_NE(r.out.find("\"state\": \"replied\", \"rtt_ms\": 2.5}"), std::string::npos);
    EXPECT_EQ(r.out.find("08:53:20"), std::string::npos) << "a pass before --since was printed";
    // The end of the last cell list, of its pass and of the whole array, with no comma after the
    // last pass.
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "]}\n]\n");
}

TEST_F(HistoryCommands, PassesAsCsvOneLinePerCell)
{
    // A pass starting exactly at --since is included, so those at :40 and :50 are printed.
    const Printed r = run({"--history", "--since", "2026-12-17T08:53:40Z", "--format", "csv"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> all;
    // getline removes the \n alone, so the lines compared below still end in \r.
    while (std::getline(lines, line))
        all.push_back(line);
    // One header, then 24 cells for each of two passes: 49 lines.
    ASSERT_EQ(all.size(), 1u + 2 * 24);
    EXPECT_EQ(all[0], "start,end,kind,adapter,verdict,row,column,target,state,rtt_ms\r");
    EXPECT_EQ(all[1], "2026-12-17T08:53:40.000Z,2026-12-17T08:53:41.500Z,check,eth0,,1,1,127.0.0.1,replied,0\r");
    EXPECT_EQ(all[10], "2026-12-17T08:53:40.000Z,2026-12-17T08:53:41.500Z,check,eth0,,4,1,\"gw \"\"1\"\",x\",replied,2.5\r");
    // The header and the first pass take up indexes 0 to 24, so 25 + 9 is cell 9 of the second
    // pass. A failed cell's missing time leaves the last field empty.
    EXPECT_EQ(all[25 + 9], "2026-12-17T08:53:50.000Z,2026-12-17T08:53:51.500Z,check,eth0,dns1,4,1,\"gw \"\"1\"\",x\",failed,\r");
}

TEST_F(HistoryCommands, WrongOptionsSayWhatTheyTake)
{
    // Both options are tried with an unusable value and with no value at all; 2026-13-01 has the
    // shape of a date but no valid month.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--history", "--format", "xml"}, "--format takes csv or json"},
        {{"--history", "--format"}, "--format takes csv or json"},
        {{"--outages", "--since", "yesterday"}, "--since takes"},
        {{"--outages", "--since"}, "--since takes"},
        {{"--history", "--since", "2026-13-01"}, "--since takes"},
        {{"--history", "--since", "24x"}, "--since takes"},
    };
    for (const auto& [arguments, said] : cases) {
        const Printed r = run(arguments);
        EXPECT_EQ(r.code, 2) << arguments.back();
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(HistoryCommandsWithoutStore, NothingRecordedIsAnEmptyHistory)
{
    TempDir home;
    ScopedStateHome state(home.path());
    // With nothing to list the output is still well formed: an empty array in JSON, the header
    // line alone in CSV.
    EXPECT_EQ(run({"--history", "--format", "json"}).out, "[]\n");
    EXPECT_EQ(run({"--outages"}).out, "start,end,duration_s,layer,layers\r\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/netkestrel")) << "reading created the store";
}

TEST(HistoryCommandsWithoutStore, AStoreThatCannotBeReadIsAnError)
{
    TempDir home;
    ScopedStateHome state(home.path());
    // The returned store is a temporary, closed at the end of this statement, so the file exists
    // and nothing else holds it when SQLite opens it directly below.
    OpenStore(StorePath(home));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath(home).c_str(), &db), SQLITE_OK);
    // Marks the file with a version the program has to refuse as newer instead of reading on.
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const Printed r = run({"--outages"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("newer"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The real program routes the commands before it looks for a display or starts Qt.
TEST(HistoryCommandsProgram, RunsWithoutADisplay)
{
    const char* build = std::getenv("NK_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    TempDir home;
    // Standard error is merged into the output, so a stray warning fails the comparison just as a
    // wrong answer does.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_STATE_HOME=" + home.path()
                              + " " + build + "/netkestrel --outages --format json 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(std::string(buffer, n), "[]\n");
}

namespace {

// Every file and folder below `folder`: its mode, owner, size and a hash of its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // lstat describes a symbolic link itself, not what it points to.
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // Just regular files are read; a folder counts as zero bytes, which leaves its mode and
        // owner to compare.
        const std::string bytes = S_ISREG(st.st_mode) ? ReadFileBytes(entry.path()) : std::string();
        files[entry.path().filename().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " "
                                                + std::to_string(bytes.size()) + " bytes, hash "
                                                + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// The real program with a private XDG_STATE_HOME, as root or as nobody.
Printed runProgram(const std::string& stateHome, const std::string& option, bool asNobody)
{
    // Keeps standard error in a folder of its own, so that capturing it cannot alter the state
    // folder under comparison.
    const TempDir errors;
    // The shell opens the error file before setpriv changes the user, so the redirection does not
    // depend on what user 65534 may write.
    const std::string command = std::string(asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "")
                              + "env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME=" + stateHome + " "
                              + std::getenv("NK_BUILD_DIR") + "/netkestrel " + option + " 2>" + errors.file("err");
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pipe ? ::pclose(pipe) : -1;
    // A pipe that could not be opened, or a program ended by a signal, gives -1, which cannot be
    // mistaken for an exit status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ReadFileBytes(errors.file("err"))};
}

} // namespace

// A store that cannot be read: exit 2 with the reason on standard error, and the state folder
// exactly as it was (no store set aside, none created).
TEST(HistoryCommandsProgram, AStoreThatCannotBeReadIsReportedAndLeftAsItIs)
{
    ASSERT_NE(std::getenv("NK_BUILD_DIR"), nullptr);
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: the cases read as another user need root to set them up";
    // An SQLite database starts with a fixed header, which these repeated bytes lack.
    const std::string garbage(4096, '\x5a');
    // Hands over the store and the folder holding it. The folder has mode 0700, so owning the file
    // alone would not let the new owner reach it.
    const auto toNobody = [](const std::string& store) {
        for (const std::string& path : {store, store.substr(0, store.rfind('/'))})
            ::chown(path.c_str(), 65534, 65534);
    };
    // `make` sets the store up as root, `asNobody` picks the user the program then runs as, and
    // `said` has to occur in its standard error.
    struct Case {
        const char* what;
        const char* said;
        bool asNobody;
        std::function<void(const std::string& store)> make;
    };
    // "Permission denied" comes about in two ways: mode 000 stops an owner who can enter the
    // folder, while in the last case the folder itself, still root's, cannot be entered. Both need
    // the other user, since root passes such permission checks.
    const std::vector<Case> cases = {
        {"damaged", "is damaged", false, [&](const std::string& store) { WriteFileBytes(store, garbage); }},
        {"damaged, read by its owner", "is damaged", true,
         [&](const std::string& store) {
             WriteFileBytes(store, garbage);
             toNobody(store);
         }},
        {"mode 000, read by its owner", "Permission denied", true,
         [&](const std::string& store) {
             OpenStore(store)->append(MakePass(1'000'000));
             toNobody(store);
             ::chmod(store.c_str(), 0);
         }},
        {"in a folder of root's", "Permission denied", true,
         [](const std::string& store) { OpenStore(store)->append(MakePass(1'000'000)); }},
    };
    for (const Case& c : cases) {
        // A new home for each case. Its mode 0755 lets the other user through, so the store's own
        // folder and file decide the outcome.
        TempDir home;
        ::chmod(home.path().c_str(), 0755);
        const std::string store = StorePath(home);
        std::filesystem::create_directory(home.path() + "/netkestrel");
        ::chmod((home.path() + "/netkestrel").c_str(), 0700);
        c.make(store);
        // Taken once the case is set up and used for both options, so the second run is also
        // compared with the state before the first.
        const auto before = snapshot(home.path());
        for (const char* option : {"--history", "--outages"}) {
            const Printed r = runProgram(home.path(), option, c.asNobody);
            EXPECT_EQ(r.code, 2) << c.what << ' ' << option << ": " << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ' ' << option << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.what << ' ' << option;
            EXPECT_EQ(snapshot(home.path()), before) << c.what << ' ' << option << " changed the state folder";
        }
    }
}
