// The one model of a pass's cells: which rows are tested, the cells' names, and the views that
// the evaluation, the diagnosis and the history take of it (a record keeps the stored numbers).

#include "session/pass_grid.h"

#include <gtest/gtest.h>

using history::CellState;

namespace {

// Builds a target list indexed by row: index 0 stays unused, row 1 is the loop-back, and the
// arguments fill row 2 onwards. Rows without an argument keep an empty string, so Targets({})
// leaves rows 2 to 8 empty. Pass at most seven texts.
GridTargets Targets(std::initializer_list<const char*> rows2to8)
{
    GridTargets targets;
    targets[1] = QStringLiteral("127.0.0.1");
    int row = 2;
    for (const char* t : rows2to8)
        targets[std::size_t(row++)] = QString::fromLatin1(t);
    return targets;
}

} // namespace

TEST(PassGrid, RowsThatAreTested)
{
    struct Case {
        const char* name;
        GridTargets targets;
        std::array<bool, 9> applicable; // by row, index 0 unused
    };
    // A row is tested when it has a target that is neither the broadcast address nor already used
    // by an earlier row. In the last case rows 5, 7 and 8 repeat rows 4, 2 and 1, and rows 3 and 6
    // are empty, which leaves rows 1, 2 and 4.
    const Case cases[] = {
        {"loop-back only", Targets({}), {false, true, false, false, false, false, false, false, false}},
        {"broadcast", Targets({"255.255.255.255", "h"}), {false, true, false, true, false, false, false, false, false}},
        {"the same address twice", Targets({"10.0.0.2", "", "10.0.0.1", "10.0.0.1", "", "10.0.0.2", "127.0.0.1"}),
         {false, true, true, false, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        PassGrid grid;
        grid.setTargets(c.targets);
        for (int row = 1; row <= GridRows; ++row)
            EXPECT_EQ(grid.applicable(row), c.applicable[std::size_t(row)]) << c.name << ", row " << row;
    }
}

TEST(PassGrid, CellNamesBothWays)
{
    EXPECT_EQ(CellName(1, 1), "11");
    EXPECT_EQ(CellName(8, 3), "83");
    EXPECT_EQ(ParseCellName("83"), std::pair(8, 3));
    // Wrong lengths come first, then row 0, row 9, column 4, a letter for the row, and column 0.
    for (const char* wrong : {"", "1", "111", "01", "90", "14", "a1", "10"})
        EXPECT_FALSE(ParseCellName(QString::fromLatin1(wrong))) << wrong;
}

// A reply's time is kept for the cells that replied as expected: a reply from another address or
// of another size fails its cell, and failed cells stay out of the row's times.
TEST(PassGrid, ReplyTimeOnlyForRepliedCells)
{
    struct Case {
        const char* name;
        int state;
        std::optional<std::uint32_t> replyMs;
        std::optional<double> recorded;
        std::optional<int> slowest;
    };
    // A time of 0 is a real reply and must stay distinct from no time. 4000000000 doesn't fit the
    // int that slowestReplies gives, so that view stops at 1000000000 while the record keeps the
    // full number.
    const Case cases[] = {
        {"replied", psReplied, 12, 12.0, 12},
        {"replied at once", psReplied, 0, 0.0, 0},
        {"largest time", psReplied, 4000000000u, 4000000000.0, 1'000'000'000},
        {"replied, no time handed over", psReplied, std::nullopt, std::nullopt, std::nullopt},
        {"unexpected reply", psFailed, 7, std::nullopt, std::nullopt},
        {"no reply", psFailed, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        PassGrid grid;
        grid.set(2, 3, {c.state, QString(), c.replyMs});
        const auto record = grid.record(history::PassKind::Manual, 0, 0, "eth0", nullptr);
        // Cells are recorded row by row, three to a row, so row 2, column 3 lands at (2 - 1) * 3 +
        // (3 - 1) = 5. slowestReplies is indexed by the row number itself.
        EXPECT_EQ(record.cells[5].rttMs, c.recorded) << c.name;
        EXPECT_EQ(grid.slowestReplies()[2], c.slowest) << c.name;
    }
}

TEST(PassGrid, RecordHoldsEveryCellAndTheVerdict)
{
    PassGrid grid;
    GridTargets targets;
    // Every cell gets a known state and every row its own target text, so a record that mixes up
    // rows shows in the comparisons below. Row 4 then gets three different states.
    for (int row = 1; row <= 8; ++row) {
        targets[std::size_t(row)] = QStringLiteral("t%1").arg(row);
        for (int column = 1; column <= 3; ++column)
            grid.set(row, column, {psNotApplicable, QStringLiteral("NA"), std::nullopt});
    }
    grid.setTargets(targets);
    grid.set(4, 1, {psReplied, QString(), 3});
    grid.set(4, 2, {psFailed, QString(), std::nullopt});
    grid.set(4, 3, {psPinging, QString(), std::nullopt});
    diagnosis::Diagnosis found;
    // Each layer is stored at the index of its own enum value, all of them Ok, so the one changed
    // below stands out.
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        found.layers[std::size_t(i)] = {diagnosis::Layer(i), "", {}, {}, diagnosis::State::Ok, "", ""};
    found.layers[3].state = diagnosis::State::Failed;
    found.verdict = diagnosis::Layer::Gateway;

    const auto record = grid.record(history::PassKind::Check, 10, 20, "eth0", &found);
    // 8 rows of 3 columns; row 4 therefore starts at index 9.
    ASSERT_EQ(record.cells.size(), 24u);
    EXPECT_EQ(record.cells[9], (history::CellRecord{4, 1, "t4", CellState::Replied, 3.0}));
    EXPECT_EQ(record.cells[10], (history::CellRecord{4, 2, "t4", CellState::Failed, std::nullopt}));
    EXPECT_EQ(record.cells[11].state, CellState::Waiting); // still pinging when the pass ended
    EXPECT_EQ(record.cells[0], (history::CellRecord{1, 1, "t1", CellState::NotApplicable, std::nullopt}));
    EXPECT_EQ(record.layers[3], diagnosis::State::Failed);
    EXPECT_EQ(record.verdict, diagnosis::Layer::Gateway);
    EXPECT_EQ(record.kind, history::PassKind::Check);

    // With a null diagnosis the record has no verdict, and its layers read NotApplicable rather
    // than Ok.
    const auto undiagnosed = grid.record(history::PassKind::Manual, 10, 20, "eth0", nullptr);
    EXPECT_FALSE(undiagnosed.verdict);
    EXPECT_EQ(undiagnosed.layers[0], diagnosis::State::NotApplicable);

    const diagnosis::Grid cells = grid.diagnosisGrid();
    // The views differ in their columns: diagnosisGrid counts them from 0, so cells[1][0] is row
    // 1, column 1, while states keeps an unused 0 in front. Both are indexed by row from 1.
    EXPECT_EQ(cells[4], (std::array{diagnosis::Cell::Replied, diagnosis::Cell::Failed, diagnosis::Cell::Waiting}));
    EXPECT_EQ(cells[1][0], diagnosis::Cell::NotApplicable);
    EXPECT_EQ(grid.states()[4], (std::array<int, 4>{0, psReplied, psFailed, psPinging}));
    EXPECT_EQ(grid.targetTexts()[4], "t4");
}
