// A finished grid as a record: states, targets, reply times read from the workers' texts, and
// the diagnosis's layers and verdict.

#include "history/pass_from_grid.h"
#include "pingtest/ping_state.h"

#include <gtest/gtest.h>

using history::CellState;

TEST(PassFromGrid, ReplyTimeFromTheWorkersText)
{
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"Replied in 12 msecs", 12.0},
        {"Replied in 0 msecs", 0.0},
        {"10.0.0.9 Replied  in 7 msecs\r\n*** Not Expected IP Address", 7.0},
        {"Replied with 12 bytes in 31 msecs\r\n*** Not Expected Size", 31.0},
        {"Cannot Ping Host", std::nullopt},
        {"Replied in msecs", std::nullopt},
        {"Replied in 12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(history::ReplyRttMs(text), ms) << text;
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
    grid.texts[4] = {"", "Replied in 3 msecs", "Cannot Ping Host", ""};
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
