// A finished grid as a record: states, targets, the reply times the workers handed over, and
// the diagnosis's layers and verdict.

#include "history/pass_from_grid.h"
#include "pingtest/ping_state.h"

#include <gtest/gtest.h>

using history::CellState;

// A reply's time is kept for the cells that replied as expected: a reply from another address or
// of another size fails its cell, and failed cells stay out of the row's times.
TEST(PassFromGrid, ReplyTimeOnlyForRepliedCells)
{
    struct Case {
        const char* name;
        int state;
        std::optional<std::uint32_t> replyMs;
        std::optional<double> recorded;
    };
    const Case cases[] = {
        {"replied", psReplied, 12, 12.0},
        {"replied at once", psReplied, 0, 0.0},
        {"largest time", psReplied, 4000000000u, 4000000000.0},
        {"replied, no time handed over", psReplied, std::nullopt, std::nullopt},
        {"unexpected reply", psFailed, 7, std::nullopt},
        {"no reply", psFailed, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        history::PassGrid grid;
        grid.states[2][3] = c.state;
        grid.replyMs[2][3] = c.replyMs;
        const auto record = history::RecordOfPass(history::PassKind::Manual, 0, 0, "eth0", grid, nullptr);
        EXPECT_EQ(record.cells[5].rttMs, c.recorded) << c.name;
    }
}

TEST(PassFromGrid, RecordHoldsEveryCellAndTheVerdict)
{
    history::PassGrid grid;
    for (int row = 1; row <= 8; ++row) {
        grid.targets[std::size_t(row)] = "t" + std::to_string(row);
        for (int column = 1; column <= 3; ++column) {
            grid.states[std::size_t(row)][std::size_t(column)] = psNotApplicable;
        }
    }
    grid.states[4] = {0, psReplied, psFailed, psPinging};
    grid.replyMs[4] = {std::nullopt, 3, std::nullopt, std::nullopt};
    diagnosis::Diagnosis found;
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        found.layers[std::size_t(i)] = {diagnosis::Layer(i), "", {}, {}, diagnosis::State::Ok, "", ""};
    found.layers[3].state = diagnosis::State::Failed;
    found.verdict = diagnosis::Layer::Gateway;

    const auto record = history::RecordOfPass(history::PassKind::Check, 10, 20, "eth0", grid, &found);
    ASSERT_EQ(record.cells.size(), 24u);
    EXPECT_EQ(record.cells[9], (history::CellRecord{4, 1, "t4", CellState::Replied, 3.0}));
    EXPECT_EQ(record.cells[10], (history::CellRecord{4, 2, "t4", CellState::Failed, std::nullopt}));
    EXPECT_EQ(record.cells[11].state, CellState::Waiting); // still pinging when the pass ended
    EXPECT_EQ(record.cells[0], (history::CellRecord{1, 1, "t1", CellState::NotApplicable, std::nullopt}));
    EXPECT_EQ(record.layers[3], diagnosis::State::Failed);
    EXPECT_EQ(record.verdict, diagnosis::Layer::Gateway);
    EXPECT_EQ(record.kind, history::PassKind::Check);

    const auto undiagnosed = history::RecordOfPass(history::PassKind::Manual, 10, 20, "eth0", grid, nullptr);
    EXPECT_FALSE(undiagnosed.verdict);
    EXPECT_EQ(undiagnosed.layers[0], diagnosis::State::NotApplicable);
}
