// Which passes warn, raise a balloon or tell that the connection works again: sequences of passes
// against the rules, and the defaults against the alert of the grid alone.

#include "pingtest/alert_rules.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace {

// One letter per pass: f reports row 4 (the gateway), s has a 900 ms reply on row 5, o replies
// within 20 ms, b reports row 4 and has the slow reply on it. Upper case: a pass the user started.
AlertPass passOf(char letter)
{
    AlertPass pass;
    pass.manual = std::isupper(static_cast<unsigned char>(letter)) != 0;
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (int row = 1; row <= GridRows; ++row)
        pass.slowestReplyMs[std::size_t(row)] = 20;
    if (kind == 'f' || kind == 'b') {
        pass.outcome.reportedRows = {4};
        pass.outcome.failedHosts = "The following hosts have failed\r\n10.0.0.1";
    }
    if (kind == 's')
        pass.slowestReplyMs[5] = 900;
    if (kind == 'b')
        pass.slowestReplyMs[4] = 900;
    return pass;
}

std::vector<AlertPass> passesOf(const std::string& letters)
{
    std::vector<AlertPass> passes;
    for (char c : letters)
        passes.push_back(passOf(c));
    return passes;
}

// One letter per decision: A warns with a balloon, w warns without one (the tray only),
// R tells the recovery, . nothing.
std::string lettersOf(const std::vector<AlertDecision>& decisions)
{
    std::string out;
    for (const AlertDecision& d : decisions)
        out += d.recovered ? 'R' : d.balloon ? 'A' : d.warns ? 'w' : '.';
    return out;
}

struct RulesCase {
    const char* name;
    AlertRules rules;
    const char* passes;
    const char* expected;
};

class Rules : public ::testing::TestWithParam<RulesCase> {};

TEST_P(Rules, DecideEachPass)
{
    const RulesCase& c = GetParam();
    EXPECT_EQ(lettersOf(AlertsFor(passesOf(c.passes), c.rules)), c.expected) << c.passes;
}

AlertRules rules(int inARow, std::optional<int> slowMs, bool recovery, bool onManual = false)
{
    return {inARow, slowMs, recovery, onManual};
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Rules,
    ::testing::Values(
        RulesCase{"DefaultsWarnOnEveryFailingPass", {}, "fofffo", "A.AAA."},
        RulesCase{"DefaultsIgnoreSlowReplies", {}, "sssfs", "...A."},
        RulesCase{"DefaultsManualPassOnlyTurnsTheTray", {}, "FfFO", "wAw."},
        RulesCase{"DefaultsWarnOnManual", rules(1, {}, false, true), "FO", "A."},
        RulesCase{"ThreeInARow", rules(3, {}, false), "fffffo", "..AAA."},
        RulesCase{"AWorkingPassStartsTheCountAgain", rules(3, {}, false), "ffoffff", ".....AA"},
        RulesCase{"ManualPassesCountInTheRow", rules(3, {}, false), "FFfF", "..Aw"},
        RulesCase{"TenInARow", rules(10, {}, false), "fffffffffff", ".........AA"},
        RulesCase{"RecoveryAfterAWarning", rules(2, {}, true), "ffofo", ".AR.."},
        RulesCase{"NoRecoveryWithoutAWarning", rules(3, {}, true), "ffoffo", "......"},
        RulesCase{"RecoveryOnlyWhenAsked", rules(1, {}, false), "fo", "A."},
        RulesCase{"RecoveryByAManualPassNeedsWarnOnManual", rules(1, {}, true), "fOfo", "A.AR"},
        RulesCase{"RecoveryByAManualPassWithWarnOnManual", rules(1, {}, true, true), "fO", "AR"},
        RulesCase{"RecoveryFromATrayOnlyWarning", rules(1, {}, true), "Fo", "wR"},
        RulesCase{"SlowReplyWarns", rules(1, 500, false), "osso", ".AA."},
        RulesCase{"SlowAndFailingCountTogether", rules(2, 500, true), "sfso", ".AAR"},
        RulesCase{"ASlowReplyBelowTheBoundIsFine", rules(1, 1000, true), "sso", "..."},
        RulesCase{"ZeroInARowActsAsOne", rules(0, {}, false), "fo", "A."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rules, TheSlowRowsAreThoseOverTheBoundAndNotReported)
{
    AlertPass pass = passOf('o');
    pass.slowestReplyMs[3] = 501;
    pass.slowestReplyMs[5] = 500; // not longer than the bound
    pass.slowestReplyMs[6] = std::nullopt;
    pass.slowestReplyMs[7] = 99999;
    AlertState state;
    EXPECT_EQ(NextAlert(state, pass, rules(1, 500, false)).slowRows, (std::vector<int>{3, 7}));

    const AlertDecision both = NextAlert(state, passOf('b'), rules(1, 500, false));
    EXPECT_TRUE(both.slowRows.empty()) << "row 4 is named as failed already";
    EXPECT_TRUE(both.warns);
}

// The defaults give exactly the grid's own alert for every sequence of up to five passes of every
// kind: the tray follows the reported rows, a balloon follows unless the user started the pass,
// and nothing is ever told about a recovery.
TEST(Rules, DefaultsGiveExactlyTheSpecifiedAlert)
{
    const std::string letters = "fsobFSOB";
    for (bool onManual : {false, true}) {
        AlertRules defaults;
        defaults.warnOnManual = onManual;
        std::vector<std::string> sequences{""};
        for (int length = 1; length <= 5; ++length) {
            std::vector<std::string> longer;
            for (const std::string& s : sequences)
                for (char c : letters)
                    longer.push_back(s + c);
            sequences = std::move(longer);
            for (const std::string& s : sequences) {
                const std::vector<AlertPass> passes = passesOf(s);
                const std::vector<AlertDecision> decisions = AlertsFor(passes, defaults);
                for (std::size_t i = 0; i < s.size(); ++i) {
                    const bool reported = passes[i].outcome.reported();
                    AlertDecision specified;
                    specified.warns = reported;
                    specified.balloon = reported && (!passes[i].manual || onManual);
                    ASSERT_EQ(decisions[i], specified) << s << " at " << i;
                }
            }
        }
    }
}

} // namespace
