// Outages from passes in time order: a table of sequences against the outages they make.

#include "history/outages.h"

#include <gtest/gtest.h>

using diagnosis::Layer;
using history::FindOutages;
using history::Outage;
using history::VerdictAt;

namespace {

// Pins down how passes are grouped into outages and how layers are joined into text. Each case
// hands FindOutages a list of passes and compares whole outages: start, end, duration, deepest
// layer, and the layers in the order they first failed. A working pass ends an outage at its own
// start; when none follows, the end stays empty and the duration runs to the end of the last
// failing pass.
constexpr auto none = std::nullopt;

// Passes every 10 s that last 2 s each, with these verdicts.
std::vector<VerdictAt> every10s(std::vector<std::optional<Layer>> verdicts)
{
    std::vector<VerdictAt> passes;
    std::int64_t t = 1'000'000;
    for (auto v : verdicts) {
        // Each pass ends 8 s before the next starts, a gap the cases expect to keep a run
        // together.
        passes.push_back({t, t + 2000, v});
        t += 10'000;
    }
    return passes;
}

// `name` states the rule under test and is printed when the case fails.
struct Case {
    const char* name;
    std::vector<VerdictAt> passes;
    std::vector<Outage> expected;
};

} // namespace

TEST(Outages, TableOfSequences)
{
    // Has to equal the first start in every10s, since the expected times are counted from it.
    const std::int64_t t0 = 1'000'000;
    // For Dns1 failing twice after a working pass, the run starts at t0 + 10'000 and its last pass
    // ends at t0 + 22'000, hence 12'000. Gaps count from one pass's end to the next one's start:
    // 3'600'000 - 2000 = 3'598'000 splits a run, while exactly DefaultOutageGapMs does not. After
    // a split the earlier outage ends with its last failing pass, not at the next pass.
    const std::vector<Case> cases = {
        {"nothing recorded", {}, {}},
        {"all working", every10s({none, none, none}), {}},
        {"one failing pass ends at the next working pass",
         every10s({none, Layer::Gateway, none}),
         {{t0 + 10'000, t0 + 20'000, 10'000, Layer::Gateway, {Layer::Gateway}}}},
        {"a run still failing has no end; it lasts to its last pass's end",
         every10s({none, Layer::Dns1, Layer::Dns1}),
         {{t0 + 10'000, std::nullopt, 12'000, Layer::Dns1, {Layer::Dns1}}}},
        {"the first pass already failing",
         every10s({Layer::Target, none}),
         {{t0, t0 + 10'000, 10'000, Layer::Target, {Layer::Target}}}},
        {"two runs are two outages",
         every10s({Layer::Link, none, none, Layer::Name, Layer::Name, none}),
         {{t0, t0 + 10'000, 10'000, Layer::Link, {Layer::Link}},
          {t0 + 30'000, t0 + 50'000, 20'000, Layer::Name, {Layer::Name}}}},
        {"a run whose verdict moves is one outage of its deepest layer, listing each layer once",
         every10s({none, Layer::Target, Layer::Gateway, Layer::Link, Layer::Gateway, none}),
         {{t0 + 10'000, t0 + 50'000, 40'000, Layer::Link, {Layer::Target, Layer::Gateway, Layer::Link}}}},
        {"a sign-in page is deeper than the target and the web it stops",
         every10s({Layer::Web, Layer::Target, Layer::Portal, Layer::Mtu, none}),
         {{t0, t0 + 40'000, 40'000, Layer::Portal, {Layer::Web, Layer::Target, Layer::Portal, Layer::Mtu}}}},
        {"gateway, then DNS 2: the layers in the order they failed",
         every10s({Layer::Gateway, Layer::Gateway, Layer::Dns2, Layer::Dns2, none}),
         {{t0, t0 + 40'000, 40'000, Layer::Gateway, {Layer::Gateway, Layer::Dns2}}}},
        {"a layer failing again after another is not listed twice",
         every10s({Layer::Dns1, Layer::Gateway, Layer::Dns1, Layer::Gateway, Layer::Dns1}),
         {{t0, std::nullopt, 42'000, Layer::Gateway, {Layer::Dns1, Layer::Gateway}}}},
        {"a long gap ends the outage at its last failing pass",
         {{t0, t0 + 2000, Layer::Gateway}, {t0 + 3'600'000, t0 + 3'602'000, std::nullopt}},
         {{t0, t0 + 2000, 2000, Layer::Gateway, {Layer::Gateway}}}},
        {"failing on both sides of a long gap: two outages",
         {{t0, t0 + 2000, Layer::Gateway}, {t0 + 3'600'000, t0 + 3'602'000, Layer::Dns2}},
         {{t0, t0 + 2000, 2000, Layer::Gateway, {Layer::Gateway}},
          {t0 + 3'600'000, std::nullopt, 2000, Layer::Dns2, {Layer::Dns2}}}},
        {"a gap just within the limit keeps the run",
         {{t0, t0 + 2000, Layer::Gateway}, {t0 + 2000 + history::DefaultOutageGapMs, t0 + 2000 + history::DefaultOutageGapMs + 5, std::nullopt}},
         {{t0, t0 + 2000 + history::DefaultOutageGapMs, 2000 + history::DefaultOutageGapMs, Layer::Gateway,
           {Layer::Gateway}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindOutages(c.passes), c.expected) << c.name;
}

TEST(Outages, LayersReadAsOneText)
{
    // The function passed in supplies each layer's text, and the separator goes only between
    // layers, so an empty list gives an empty string and a single layer stands alone.
    const struct {
        std::vector<Layer> layers;
        const char* titles;
        const char* names;
    } cases[] = {
        {{}, "", ""},
        {{Layer::Gateway}, "Gateway", "gateway"},
        {{Layer::Gateway, Layer::Dns2}, "Gateway, then DNS 2", "gateway dns2"},
        {{Layer::Dns1, Layer::Name, Layer::Target}, "DNS 1, then Name, then Target", "dns1 name target"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history::JoinLayers(c.layers, diagnosis::LayerTitle, ", then "), c.titles);
        EXPECT_EQ(history::JoinLayers(c.layers, diagnosis::LayerName, " "), c.names);
    }
}
