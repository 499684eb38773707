// What `--check` prints for a person and the exit code its verdict gives.

#include "app/check_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using diagnosis::Diagnosis;
using diagnosis::Layer;
using diagnosis::State;

void setLayer(Diagnosis& d, Layer layer, State state, std::string host, std::string text)
{
    diagnosis::LayerResult& r = d.layers[std::size_t(layer)];
    r.state = state;
    r.host = std::move(host);
    r.text = std::move(text);
}

Diagnosis layered()
{
    Diagnosis d;
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        d.layers[std::size_t(i)].layer = Layer(i);
    return d;
}

// The verdict first, then each layer in the window's order with its mark, title, host and text;
// a 30-character host still leaves a gap, and an escape sequence from the network cannot reach
// the terminal.
TEST(CheckReport, VerdictThenOneAlignedLinePerLayer)
{
    Diagnosis d = layered();
    d.verdict = Layer::Gateway;
    d.headline = "The gateway does not answer";
    setLayer(d, Layer::Loopback, State::Ok, "127.0.0.1", "this computer's network stack answers");
    setLayer(d, Layer::Link, State::Ok, "", "up");
    setLayer(d, Layer::Address, State::Ok, "10.0.0.2", "has an address");
    setLayer(d, Layer::Gateway, State::Failed, "10.0.0.1", "no reply");
    setLayer(d, Layer::Dns1, State::Degraded, "resolver-with-a-long-name.lan0", "ignores ping but answers queries");
    setLayer(d, Layer::Target, State::Failed, "198.18.0.1", "\x1b[31mno reply");
    std::ostringstream out;
    PrintDiagnosisText(d, out);
    EXPECT_EQ(out.str(), "✖ The gateway does not answer\n"
                         "\n"
                         "  ✔  Loop-back      127.0.0.1                       this computer's network stack answers\n"
                         "  ✔  Link                                           up\n"
                         "  ✔  Address        10.0.0.2                        has an address\n"
                         "  ✖  Gateway        10.0.0.1                        no reply\n"
                         "  ▲  DNS 1          resolver-with-a-long-name.lan0  ignores ping but answers queries\n"
                         "  –  DNS 2\n"
                         "  –  DHCP\n"
                         "  –  Name\n"
                         "  ✖  Target         198.18.0.1                       [31mno reply\n"
                         "  –  Web\n"
                         "  –  Sign-in page\n"
                         "  –  Large packets\n");
}

// The headline's mark: a failure, the worst remark, or all well; the report's JSON words never.
TEST(CheckReport, HeadlineMarkFollowsTheVerdict)
{
    struct Case {
        std::optional<Layer> verdict;
        bool pingsDenied;
        State dns2;
        const char* first;
    };
    const Case cases[] = {
        {std::nullopt, false, State::Ok, "✔ Everything works\n"},
        {std::nullopt, false, State::Degraded, "▲ Everything works\n"},
        {Layer::Target, false, State::Ok, "✖ Everything works\n"},
        {std::nullopt, true, State::NotApplicable, "✖ Everything works\n"},
    };
    for (const Case& c : cases) {
        Diagnosis d = layered();
        d.verdict = c.verdict;
        d.pingsDenied = c.pingsDenied;
        d.headline = "Everything works";
        setLayer(d, Layer::Dns2, c.dns2, "10.0.0.53", "answers");
        std::ostringstream out;
        PrintDiagnosisText(d, out);
        const std::string text = out.str();
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.first);
        for (const char* word : {"dns2", "degraded", "not-applicable", "loopback"})
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in\n" << text;
    }
}

// The exit code says the verdict, not the grid: remarks are a working connection.
TEST(CheckReport, ExitCodeFollowsTheVerdict)
{
    struct Case {
        std::optional<Layer> verdict;
        bool pingsDenied;
        State degraded; // the gateway's and DNS 2's state
        int code;
    };
    const Case cases[] = {
        {std::nullopt, false, State::Ok, 0},
        {std::nullopt, false, State::Degraded, 0},
        {Layer::Dns1, false, State::Degraded, 1},
        {Layer::Link, false, State::Ok, 1},
        {std::nullopt, true, State::NotApplicable, 2},
        {Layer::Loopback, true, State::Failed, 2},
    };
    for (const Case& c : cases) {
        Diagnosis d = layered();
        d.verdict = c.verdict;
        d.pingsDenied = c.pingsDenied;
        setLayer(d, Layer::Gateway, c.degraded, "10.0.0.1", "");
        setLayer(d, Layer::Dns2, c.degraded, "10.0.0.53", "");
        EXPECT_EQ(CheckExitCode(d), c.code) << "verdict " << (c.verdict ? int(*c.verdict) : -1) << " denied "
                                            << c.pingsDenied;
    }
}

// Columns count characters, not bytes, and keep a gap after the widest cell of each.
TEST(CheckReport, ColumnsAreAsWideAsTheirWidestCell)
{
    const std::vector<std::string> lines =
        Columns({{"1", "Loop Back", "127.0.0.1", "replied"},
                 {"8", "Target URL", "a-target-name-of-thirty-chars.", "FAILED"},
                 {"5", "DNS 1", "caf\xc3\xa9.example", "n/a", "extra"}},
                "  ");
    const std::vector<std::string> expected{
        "  1  Loop Back   127.0.0.1                       replied",
        "  8  Target URL  a-target-name-of-thirty-chars.  FAILED",
        "  5  DNS 1       caf\xc3\xa9.example                    n/a      extra",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
