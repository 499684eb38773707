// The metrics a textfile collector reads: a well-formed exposition (every sample's family declared
// once before it, no series twice, a final line feed), the verdict and states as 0/1 sets, the rows'
// numbers, and only the check's own three series when it could not run.

#include "diagnosis/report_prometheus.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace diagnosis;

// Sample lines by series ("name{labels}") after checking the exposition's shape.
std::map<std::string, std::string> Samples(const std::string& text)
{
    std::map<std::string, std::string> samples;
    // Checked on the raw text, because getline returns the same last line with or without its line
    // feed. The checks in this function are EXPECT ones, as the ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
    std::set<std::string> typed;
    // The family named by the latest HELP line. TYPE lines and samples are compared with it, so a
    // family's lines have to stand together.
    std::string helped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# HELP ")) {
            // The name starts after the 7 characters of the prefix and runs to the next space.
            helped = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_EQ(name, helped) << "HELP and TYPE of one family go together";
            // Comparing the whole line also pins the type: a counter or a histogram would fail
            // here.
            EXPECT_EQ(line, "# TYPE " + name + " gauge");
            EXPECT_TRUE(typed.insert(name).second) << name << " declared twice";
            continue;
        }
        // The value follows the last space. Searching from the end matters because a label value
        // may itself contain spaces.
        const std::size_t space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        const std::string series = line.substr(0, space);
        // A series without labels has no brace; find then gives npos and substr keeps the whole
        // text as the name.
        const std::string name = series.substr(0, series.find('{'));
        EXPECT_EQ(name, helped) << "a sample outside its family: " << line;
        // The emplace does not overwrite, so a repeated series is reported and the first value
        // stays in the map.
        EXPECT_TRUE(samples.emplace(series, line.substr(space + 1)).second) << series << " twice";
    }
    return samples;
}

// Runs the real Diagnose with fixed facts and the link up, so that the verdict in these tests
// depends on the grid alone.
Diagnosis Judged(Grid grid)
{
    // The values are positional and follow the order of the members in Facts.
    Facts facts{true, "lan0",        "10.0.0.2", "10.0.0.1",         "10.0.0.1", "10.0.0.53",
                "",   "example.org", false,      LeaseTime::Unknown, {},         0,
                {},   {}};
    Probes probes;
    probes.link = platform::LinkStatus::Up;
    return Diagnose(facts, grid, probes);
}

// The grid in which nothing failed. Tests that need a fault change single rows of it.
Grid AllReplied()
{
    Grid grid{};
    for (auto& row : grid)
        row = {Cell::Replied, Cell::Replied, Cell::Replied};
    // Has to come after the loop, which sets this row to Replied like the others.
    grid[DhcpRow] = {Cell::NotApplicable, Cell::NotApplicable, Cell::NotApplicable};
    return grid;
}

// Backslash, double quote and line feed are the three characters that get a backslash. A tab and
// the two UTF-8 bytes of an accented letter pass through unchanged.
TEST(ReportPrometheus, EscapesLabelValuesAsTheFormatSays)
{
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"dns2", "dns2"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"tab\tstays", "tab\tstays"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrometheusLabelValue(c.text), c.quoted) << c.text;
}

// A diagnosis and a row are handed over although the check did not succeed, to show that they are
// dropped and not merely absent. The time stamp must also keep its fraction and not turn into
// exponent form.
TEST(ReportPrometheus, ACheckThatCouldNotRunGivesOnlyItsOwnSeries)
{
    const Diagnosis d = Judged(AllReplied());
    // The cast gives both list elements the same type; a bare nullptr beside a pointer would leave
    // the loop without a type to deduce.
    for (const Diagnosis* given : {static_cast<const Diagnosis*>(nullptr), &d}) {
        const std::string text = ReportPrometheus({false, 1.5, 1766044800.25}, given, {{1, 3, 3, 0.05}});
        const auto samples = Samples(text);
        EXPECT_EQ(samples,
                  (std::map<std::string, std::string>{{"netkestrel_check_success", "0"},
                                                      {"netkestrel_check_duration_seconds", "1.5"},
                                                      {"netkestrel_check_timestamp_seconds", "1766044800.25"}}))
            << text;
    }
}

// The expected states are taken from the diagnosis itself, so this checks how it is written out,
// not how it was reached.
TEST(ReportPrometheus, BlamesTheVerdictsLayerAndSetsEachLayersState)
{
    Grid dns2Dead = AllReplied();
    dns2Dead[Dns2Row] = {Cell::Failed, Cell::Failed, Cell::Failed};
    const struct {
        const char* name;
        Grid grid;
        const char* blamed; // "" when nothing failed
    } cases[] = {{"all working", AllReplied(), ""}, {"DNS 2 dead", dns2Dead, "dns2"}};
    for (const auto& c : cases) {
        const Diagnosis d = Judged(c.grid);
        const auto samples = Samples(ReportPrometheus({true, 2, 1766044800}, &d, {}));
        EXPECT_EQ(samples.at("netkestrel_check_success"), "1") << c.name;
        for (const LayerResult& r : d.layers) {
            const std::string layer = LayerName(r.layer);
            // A layer that is not blamed still needs a sample with 0. A missing one makes at()
            // throw, which fails the test.
            EXPECT_EQ(samples.at("netkestrel_verdict{layer=\"" + layer + "\"}"), layer == c.blamed ? "1" : "0")
                << c.name << ": " << layer;
            int set = 0;
            for (const char* state : {"ok", "degraded", "failed", "not-applicable"}) {
                const std::string value =
                    samples.at("netkestrel_layer_state{layer=\"" + layer + "\",state=\"" + state + "\"}");
                EXPECT_EQ(value, state == std::string(StateName(r.state)) ? "1" : "0") << c.name << ": " << layer;
                set += value == "1";
            }
            // Needed beside the comparison above: if StateName gave a word outside the four, each
            // of them would correctly be 0 and just this sum would notice.
            EXPECT_EQ(set, 1) << c.name << ": " << layer << " is in exactly one state";
        }
        // Skips the case with nothing blamed. For the other it names the expected state outright,
        // independently of what the diagnosis says.
        if (*c.blamed) {
            EXPECT_EQ(samples.at("netkestrel_layer_state{layer=\"dns2\",state=\"failed\"}"), "1") << c.name;
        }
    }
}

// A row is its number, pings sent, replies and mean time in milliseconds. The output is in
// seconds, so 1.25 becomes 0.00125, and the loss is the unanswered share: row 6 with 1 reply to 3
// pings gives 2/3.
TEST(ReportPrometheus, GivesEachRowsPingsLossAndMeanTime)
{
    const Diagnosis d = Judged(AllReplied());
    const std::vector<MetricsRow> rows{{4, 3, 3, 1.25},         {6, 3, 1, 20.0}, {7, 0, 0, std::nullopt},
                                       {8, 3, 0, std::nullopt}, {0, 3, 3, 1.0},  {9, 3, 3, 1.0}};
    const auto samples = Samples(ReportPrometheus({true, 2, 1766044800}, &d, rows));
    const std::map<std::string, std::string> expected{
        {"netkestrel_row_sent{row=\"gateway\"}", "3"},
        {"netkestrel_row_replies{row=\"gateway\"}", "3"},
        {"netkestrel_row_loss_ratio{row=\"gateway\"}", "0"},
        {"netkestrel_row_rtt_seconds{row=\"gateway\"}", "0.00125"},
        {"netkestrel_row_sent{row=\"dns2\"}", "3"},
        {"netkestrel_row_replies{row=\"dns2\"}", "1"},
        {"netkestrel_row_rtt_seconds{row=\"dns2\"}", "0.02"},
        {"netkestrel_row_sent{row=\"dhcp_server\"}", "0"},
        {"netkestrel_row_replies{row=\"dhcp_server\"}", "0"},
        {"netkestrel_row_sent{row=\"target\"}", "3"},
        {"netkestrel_row_replies{row=\"target\"}", "0"},
        {"netkestrel_row_loss_ratio{row=\"target\"}", "1"},
    };
    for (const auto& [series, value] : expected) {
        ASSERT_TRUE(samples.count(series)) << series;
        EXPECT_EQ(samples.at(series), value) << series;
    }
    // Two thirds has no exact decimal form, so it is compared as a number; the narrow tolerance
    // still rejects a value rounded to a few digits.
    EXPECT_NEAR(std::stod(samples.at("netkestrel_row_loss_ratio{row=\"dns2\"}")), 2.0 / 3, 1e-12);
    // Untested and reply-less rows have no ratio or time at all, rather than NaN in every average;
    // numbers that are no row give no series.
    for (const char* absent :
         {"netkestrel_row_loss_ratio{row=\"dhcp_server\"}", "netkestrel_row_rtt_seconds{row=\"dhcp_server\"}",
          "netkestrel_row_rtt_seconds{row=\"target\"}", "netkestrel_row_sent{row=\"\"}"})
        EXPECT_FALSE(samples.count(absent)) << absent;
}

TEST(ReportPrometheus, NamesEveryRowFromItsFixedSet)
{
    // A set drops duplicates, so two rows sharing a name would leave fewer than eight entries. It
    // does not show which number has which name; the test above does that for rows 4, 6, 7 and 8.
    const std::set<std::string> names{MetricsRowName(1), MetricsRowName(2), MetricsRowName(3), MetricsRowName(4),
                                      MetricsRowName(5), MetricsRowName(6), MetricsRowName(7), MetricsRowName(8)};
    EXPECT_EQ(names,
              (std::set<std::string>{"loopback", "local_ip", "host_name", "gateway", "dns1", "dns2", "dhcp_server",
                                     "target"}));
    // Numbers just outside 1 to 8 give an empty string and not a null pointer, which STREQ tells
    // apart.
    EXPECT_STREQ(MetricsRowName(0), "");
    EXPECT_STREQ(MetricsRowName(9), "");
}

// The layer label's values are a fixed set, the layers beyond the target included, whatever failed.
TEST(ReportPrometheus, NamesEveryLayerFromItsFixedSet)
{
    // Empty facts, grid and probes: the label values must be complete even when nothing was found
    // out about the network.
    const Diagnosis d = Diagnose(Facts{}, Grid{}, Probes{});
    std::set<std::string> layers;
    for (const auto& [sample, value] : Samples(ReportPrometheus({true, 2, 1766044800}, &d, {})))
        if (sample.rfind("netkestrel_verdict{layer=\"", 0) == 0)
            layers.insert(sample.substr(26, sample.size() - 28));
    EXPECT_EQ(layers, (std::set<std::string>{"loopback", "link", "address", "gateway", "dns1", "dns2", "dhcp", "name",
                                             "target", "web", "portal", "mtu"}));
}

} // namespace
