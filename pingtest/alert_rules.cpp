/*
 * Folds finished passes into alert decisions. NextAlert judges one pass and updates the caller's
 * AlertState, and AlertsFor feeds it a whole sequence. Passes must come in order, because the
 * count of bad ones carries over.
 */
#include "pingtest/alert_rules.h"

#include <algorithm>

namespace {

std::vector<int> slowRows(const AlertPass& pass, const AlertRules& rules)
{
    std::vector<int> rows;
    if (!rules.slowerThanMs)
        return rows;
    const std::vector<int>& reported = pass.outcome.reportedRows;
    for (int row = 1; row <= GridRows; ++row) {
        const std::optional<int>& ms = pass.slowestReplyMs[std::size_t(row)];
        // A reported row is named as failed already.
        if (ms && *ms > *rules.slowerThanMs && std::find(reported.begin(), reported.end(), row) == reported.end())
            rows.push_back(row);
    }
    return rows;
}

} // namespace

AlertDecision NextAlert(AlertState& state, const AlertPass& pass, const AlertRules& rules)
{
    AlertDecision decision;
    decision.slowRows = slowRows(pass, rules);
    const bool bad = pass.outcome.reported() || !decision.slowRows.empty();
    state.badInARow = bad ? state.badInARow + 1 : 0;
    const bool mayTell = !pass.manual || rules.warnOnManual;
    // With failingInARow 3, two bad passes do not warn and the third does; the clamp turns 0 into
    // 1 and 50 into 10.
    decision.warns = bad && state.badInARow >= std::clamp(rules.failingInARow, 1, MaxFailingInARow);
    decision.balloon = decision.warns && mayTell;
    // state.warned still holds the previous pass's result here, so it must not be overwritten
    // before this line.
    decision.recovered = state.warned && !bad && rules.tellRecovery && mayTell;
    state.warned = decision.warns;
    return decision;
}

std::vector<AlertDecision> AlertsFor(const std::vector<AlertPass>& passes, const AlertRules& rules)
{
    AlertState state;
    std::vector<AlertDecision> decisions;
    decisions.reserve(passes.size());
    for (const AlertPass& pass : passes)
        decisions.push_back(NextAlert(state, pass, rules));
    return decisions;
}
