/*
 * Counts the failed cells of each grid row and reports the rows that reach the sensitivity.
 */
#include "pingtest/pass_outcome.h"

#include "pingtest/ping_state.h"

namespace {

const char FailedHeader[] = "The following hosts have failed";

} // namespace

PassOutcome EvaluatePass(const PassStates& states, const PassTargets& targets, int sensitivity)
{
    PassOutcome outcome;
    for (int row = 1; row <= GridRows; ++row) {
        int failed = 0;
        for (int column = 1; column <= GridColumns; ++column)
            failed += states[row][column] == psFailed ? 1 : 0;
        // With sensitivity 2, a row of failed, replied, failed counts 2 and is reported.
        if (failed >= sensitivity) {
            outcome.reportedRows.push_back(row);
            outcome.failedHosts += "\r\n" + targets[row];
        }
    }
    // Each host brings its own leading line break, so the header needs none.
    if (outcome.reported())
        outcome.failedHosts.insert(0, FailedHeader);
    return outcome;
}

std::string CellId(int row, int column) { return std::to_string(row) + std::to_string(column); }
