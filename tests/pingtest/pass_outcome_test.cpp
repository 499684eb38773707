// The pass's outcome from its grid alone: which rows are reported at each warning sensitivity,
// and the failed-hosts text that names them.

#include "pingtest/pass_outcome.h"
#include "pingtest/ping_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const PassTargets Targets{"",          "127.0.0.1", "10.0.0.2", "kestrel-pc", "10.0.0.1",
                          "10.0.0.53", "",          "10.0.0.1", "example.lab"};

// One row's three cells, as letters: f failed, r replied, n not applicable.
PassStates gridOf(const std::vector<std::string>& rows)
{
    PassStates states{};
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column) {
            // The states count rows and columns from 1, the strings from 0. The strings are
            // indexed unchecked, so a grid needs GridRows strings of at least GridColumns letters.
            // A letter other than f or n counts as replied.
            const char c = rows[std::size_t(row - 1)][std::size_t(column - 1)];
            states[row][column] = c == 'f' ? psFailed : c == 'n' ? psNotApplicable : psReplied;
        }
    return states;
}

struct OutcomeCase {
    const char* name;
    std::vector<std::string> grid;
    int sensitivity;
    std::vector<int> rows;
    std::string text;
};

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, ReportsTheRowsWithEnoughFailedCells)
{
    const OutcomeCase& c = GetParam();
    const PassOutcome outcome = EvaluatePass(gridOf(c.grid), Targets, c.sensitivity);
    EXPECT_EQ(outcome.reportedRows, c.rows);
    EXPECT_EQ(outcome.failedHosts, c.text);
    EXPECT_EQ(outcome.reported(), !c.rows.empty());
}

const std::vector<std::string> AllReplied{"rrr", "rrr", "rrr", "rrr", "rrr", "nnn", "rrr", "rrr"};
// Failed cells by row: 0, 3, 2, 0, 1, 0, 3, 0. Sensitivity 3 therefore reports rows 2 and 7,
// sensitivity 2 adds row 3, and sensitivity 1 adds row 5. The nnn of row 6 is not a failure, so
// that row appears only at 0, where its empty target leaves a blank line in the text.
const std::vector<std::string> Mixed{"rrr", "fff", "ffr", "rrr", "frr", "nnn", "fff", "rrr"};

INSTANTIATE_TEST_SUITE_P(
    Pass, Outcome,
    ::testing::Values(
        OutcomeCase{"NothingFailed", AllReplied, 3, {}, ""},
        OutcomeCase{"AllThreeFailedAtThree", Mixed, 3, {2, 7},
                    "The following hosts have failed\r\n10.0.0.2\r\n10.0.0.1"},
        OutcomeCase{"TwoFailedAtTwo", Mixed, 2, {2, 3, 7},
                    "The following hosts have failed\r\n10.0.0.2\r\nkestrel-pc\r\n10.0.0.1"},
        OutcomeCase{"OneFailedAtOne", Mixed, 1, {2, 3, 5, 7},
                    "The following hosts have failed\r\n10.0.0.2\r\nkestrel-pc\r\n10.0.0.53\r\n10.0.0.1"},
        // Sensitivity 0 reports every row, the ones not tested as well.
        OutcomeCase{"ZeroReportsEveryRow", AllReplied, 0, {1, 2, 3, 4, 5, 6, 7, 8},
                    "The following hosts have failed\r\n127.0.0.1\r\n10.0.0.2\r\nkestrel-pc\r\n10.0.0.1\r\n"
                    "10.0.0.53\r\n\r\n10.0.0.1\r\nexample.lab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellId, RowThenColumn)
{
    EXPECT_EQ(CellId(1, 1), "11");
    EXPECT_EQ(CellId(8, 3), "83");
}

} // namespace
