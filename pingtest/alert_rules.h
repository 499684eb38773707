#pragma once
// When a finished pass warns: after so many bad passes in a row, where a bad pass reports rows or,
// if asked, has a reply slower than a bound; and when the end of a warning is told. A fold over
// the passes in order, pure, so the rules are a table; the defaults warn on every pass that
// reports rows and tell nothing else.

#include "pingtest/pass_outcome.h"

#include <array>
#include <optional>
#include <vector>

constexpr int MaxFailingInARow = 10;
constexpr int MaxSlowReplyMs = 99999;

struct AlertRules {
    int failingInARow = 1;            // 1..MaxFailingInARow
    std::optional<int> slowerThanMs;  // none: replies are not timed
    bool tellRecovery = false;
    bool warnOnManual = false;        // balloons for a pass the user started
};

// Each row's slowest reply in milliseconds, by row 1..8 (index 0 unused); none without a reply.
using RowReplyMs = std::array<std::optional<int>, GridRows + 1>;

struct AlertPass {
    PassOutcome outcome;
    RowReplyMs slowestReplyMs{};
    bool manual = false;
};

// What the rules remember between passes.
struct AlertState {
    int badInARow = 0;
    bool warned = false; // the last pass warned
};

struct AlertDecision {
    bool warns = false;        // the tray shows the failure: red image, the hosts as its hint
    bool balloon = false;      // the alert balloon (and the restore, when chosen)
    bool recovered = false;    // the balloon that tells a warning has ended
    std::vector<int> slowRows; // rows not reported whose slowest reply passed the bound

    bool operator==(const AlertDecision&) const = default;
};

AlertDecision NextAlert(AlertState& state, const AlertPass& pass, const AlertRules& rules);

// The decision for each pass of a sequence, from a fresh state.
std::vector<AlertDecision> AlertsFor(const std::vector<AlertPass>& passes, const AlertRules& rules);
