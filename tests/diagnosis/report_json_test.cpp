// The JSON report's strings: whatever a host name, a hint or an adapter name holds, the output
// stays one valid JSON object.

#include "diagnosis/report_json.h"
#include "platform/sockets/winsock.h"

#include <gtest/gtest.h>

namespace {

using namespace diagnosis;
using platform::DnsStatus;
using platform::LinkStatus;
using platform::NameStatus;
using platform::NeighbourStatus;

TEST(JsonString, EscapesWhatWouldEndOrBreakTheString)
{
    EXPECT_EQ(JsonString("Cannot Ping Host"), "\"Cannot Ping Host\"");
    // A quote would end the string and a backslash would start an escape, so both get a backslash
    // in front.
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("line\r\nnext\t\x01\x7f"), "\"line\\u000d\\u000anext\\u0009\\u0001\\u007f\"");
    // The length is given because a string built from the bare literal would stop at the NUL; n,
    // u, l, NUL, i and n make 6.
    EXPECT_EQ(JsonString(std::string("nul\0in", 6)), "\"nul\\u0000in\"");
}

TEST(JsonString, KeepsUtf8AndReplacesBytesThatAreNone)
{
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte character that the end of the string
    // cuts off. Each bad byte becomes its own U+FFFD, the bytes ef bf bd, so two bytes give two
    // marks.
    EXPECT_EQ(JsonString("bad\xff\xc3"), "\"bad\xef\xbf\xbd\xef\xbf\xbd\"");
}

TEST(ReportJson, HoldsTheVerdictLayersRowsAndAdapterInOrder)
{
    Grid grid{};
    for (auto& row : grid)
        row = {Cell::Replied, Cell::Replied, Cell::Replied};
    // The values go in by position and many neighbouring fields are strings, so a changed field
    // order could still compile and put them in the wrong places.
    Facts facts{true,  "lan0", "10.0.0.2", "10.0.0.1", "10.0.0.1", "", "", "10.0.0.9",
                false, LeaseTime::Unknown, {}, 0, {}, {}};
    Probes probes;
    // The link is down although every cell replied: the verdict still has to be the link, while
    // the loopback layer stays ok.
    probes.link = LinkStatus::Down;
    probes.dns1.status = DnsStatus::Answers;
    const Diagnosis d = Diagnose(facts, grid, probes);
    ReportRow row{1, "Loop Back", "127.0.0.1", {{{"replied", "Reply from 127.0.0.1"}, {"failed", "x"}, {"waiting", "y"}}}};
    const std::string json = ReportJson(d, {row}, {"lan0", "10.0.0.2", "255.0.0.0", "10.0.0.1", ""});
    // Searching backwards from position 0 can only match at the very start, so this checks what
    // the object begins with.
    EXPECT_EQ(json.rfind("{\"verdict\": {\"layer\": \"link\", \"text\": \"No connection: cable unplugged or Wi-Fi not "
                         "connected\"}, \"layers\": [{\"layer\": \"loopback\", \"host\": \"127.0.0.1\", \"ping\": "
                         "\"replied\", \"probe\": \"not-run\", \"state\": \"ok\", ",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find(", \"rows\": [{\"row\": 1, \"label\": \"Loop Back\", \"target\": \"127.0.0.1\", \"cells\": "
                        "[{\"state\": \"replied\", \"text\": \"Reply from 127.0.0.1\"}, {\"state\": \"failed\""),
              std::string::npos)
        << json;
    // The adapter passed in holds only its five strings; the word "down" comes from the link probe
    // in the diagnosis.
    EXPECT_NE(json.find(", \"adapter\": {\"name\": \"lan0\", \"ip\": \"10.0.0.2\", \"mask\": \"255.0.0.0\", \"gateway\": "
                        "\"10.0.0.1\", \"dhcp_server\": \"\", \"link\": \"down\"}, \"route\": "),
              std::string::npos)
        << json;
}

// Every layer says its address family; the large-packet layer the largest packet that passed.
TEST(ReportJson, EachLayerNamesItsFamilyAndTheMtuLayerItsLargestPacket)
{
    Facts facts{true,  "lan0", "10.0.0.2", "10.0.0.1", "10.0.0.1", "", "", "10.0.0.9",
                false, LeaseTime::Unknown, {}, 0, {}, {}};
    facts.target = "198.18.20.10";
    Grid grid{};
    for (auto& row : grid)
        row = {Cell::Replied, Cell::Replied, Cell::Replied};
    Probes probes;
    probes.link = LinkStatus::Up;
    // The gateway is in network byte order: on a little-endian machine 0x0100000a is stored as 0a
    // 00 00 01, which is 10.0.0.1.
    probes.route = {true, "lan0", 0, 0x0100000a};
    probes.gatewayPath = {1500, 1500, 1};
    // The 1412 here is what the report gives as the largest packet, below the 1500 beside it, so
    // the layer is degraded. The gateway's path has 1500 in both places and adds no complaint.
    probes.targetPath = {1500, 1412, 9, 1413, true};
    const std::string json = ReportJson(Diagnose(facts, grid, probes), {}, {});
    std::size_t families = 0;
    // The closing brace in the pattern requires the family to be the last key of its object.
    // Stepping on by one keeps the next search from finding the same match again.
    for (std::size_t at = 0; (at = json.find("\"family\": \"ipv4\"}", at)) != std::string::npos; ++at)
        ++families;
    EXPECT_EQ(families, std::size_t(LayerCount)) << json;
    // The size is written with a thousands separator in the text for people, but as a plain number
    // in largest_packet. The probe still says "answers", because the degradation shows only in the
    // state.
    EXPECT_NE(json.find("{\"layer\": \"mtu\", \"host\": \"198.18.20.10\", \"ping\": \"not-applicable\", "
                        "\"probe\": \"answers\", \"state\": \"degraded\", \"text\": \"packets over 1,412 bytes "
                        "are dropped on the way to the target: pages may hang (MTU)\", \"rtt_ms\": null, "
                        "\"largest_packet\": 1412, \"family\": \"ipv4\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"layer\": \"web\", "), std::string::npos);
    EXPECT_NE(json.find("{\"layer\": \"portal\", "), std::string::npos);
}

// The adapter's link word and the link layer's probe word come from the one link probe.
TEST(ReportJson, SaysTheLinkAsItsProbeFoundIt)
{
    struct Case {
        LinkStatus link;
        const char* probe;
        const char* word;
    };
    // One probe value gives two words: Down, for example, is "silent" in the link layer and "down"
    // in the adapter.
    const Case cases[] = {{LinkStatus::Up, "answers", "up"},
                          {LinkStatus::Down, "silent", "down"},
                          {LinkStatus::Unknown, "not-run", "unknown"}};
    for (const Case& c : cases) {
        Probes probes;
        probes.link = c.link;
        const std::string json = ReportJson(Diagnose(Facts{}, Grid{}, probes), {}, {});
        EXPECT_NE(json.find(std::string("{\"layer\": \"link\", \"host\": \"\", \"ping\": \"not-applicable\", "
                                        "\"probe\": \"") + c.probe + "\""),
                  std::string::npos)
            << json;
        // The text that follows ties the match to the end of the adapter object, just before the
        // route.
        EXPECT_NE(json.find(std::string("\"link\": \"") + c.word + "\"}, \"route\": "), std::string::npos) << json;
    }
}

// The evidence beside each verdict: reply times, DNS reply codes and the route, each with its
// "none" form; a check that could not ping says so as its verdict.
TEST(ReportJson, SaysTimesReplyCodesRouteAndPermission)
{
    // The diagnosis is filled by hand instead of by Diagnose, so that the values can be set one by
    // one and only the writing is tested.
    Diagnosis d;
    // The array is indexed by layer, but the report takes the name from the entry itself, so the
    // entries must be labelled first.
    for (int i = 0; i < LayerCount; ++i)
        d.layers[std::size_t(i)].layer = Layer(i);
    // A time of 0 is a real measurement and must be written as 0; a layer whose time was not set,
    // such as loopback, gives null.
    d.layers[std::size_t(Layer::Gateway)].rttMs = 0;
    d.layers[std::size_t(Layer::Dns1)].rttMs = 37;
    // In DNS, reply code 5 is REFUSED and 0 is NOERROR. The 0 must be written out too, not treated
    // as no code.
    d.layers[std::size_t(Layer::Dns1)].rcode = 5;
    d.layers[std::size_t(Layer::Dns2)].rcode = 0;
    d.verdict = Layer::Dns1;
    d.headline = "DNS 1 refuses queries";

    struct Case {
        bool pingsDenied;
        platform::Route route;
        std::vector<std::string> parts;
    };
    // The quotes in the interface name check that it is escaped like the other strings.
    const platform::Route found{true, "lan \"0\"", platform::inet_addr("10.0.0.2"), platform::inet_addr("10.0.0.1")};
    // Gateway 0 means directly connected and is written as an empty string, not as 0.0.0.0.
    const platform::Route direct{true, "lan0", platform::inet_addr("10.0.0.2"), 0};
    // In the third case the route is not found but its fields are filled: they must not be shown.
    // In the last, denied pings replace only the layer word of the verdict and the headline stays.
    const Case cases[] = {
        {false, found,
         {"{\"verdict\": {\"layer\": \"dns1\", \"text\": \"DNS 1 refuses queries\"}, ",
          "{\"layer\": \"loopback\", \"host\": \"\", \"ping\": \"not-applicable\", \"probe\": \"not-run\", "
          "\"state\": \"not-applicable\", \"text\": \"\", \"rtt_ms\": null, \"family\": \"ipv4\"}, ",
          "{\"layer\": \"gateway\", \"host\": \"\", \"ping\": \"not-applicable\", \"probe\": \"not-run\", "
          "\"state\": \"not-applicable\", \"text\": \"\", \"rtt_ms\": 0, \"family\": \"ipv4\"}, ",
          "\"text\": \"\", \"rtt_ms\": 37, \"rcode\": \"REFUSED\", \"family\": \"ipv4\"}, ",
          "\"text\": \"\", \"rtt_ms\": null, \"rcode\": \"NOERROR\", \"family\": \"ipv4\"}, ",
          "\"route\": {\"interface\": \"lan \\\"0\\\"\", \"source\": \"10.0.0.2\", \"gateway\": \"10.0.0.1\"}}"}},
        {false, direct, {"\"route\": {\"interface\": \"lan0\", \"source\": \"10.0.0.2\", \"gateway\": \"\"}}"}},
        {false, platform::Route{false, "lan0", 1, 1},
         {"\"route\": {\"interface\": \"\", \"source\": \"\", \"gateway\": \"\"}}"}},
        {true, found, {"{\"verdict\": {\"layer\": \"permission\", \"text\": \"DNS 1 refuses queries\"}, "}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that nothing set for one reaches the next.
        Diagnosis shown = d;
        shown.pingsDenied = c.pingsDenied;
        shown.probes.route = c.route;
        const std::string json = ReportJson(shown, {}, {});
        for (const std::string& part : c.parts)
            EXPECT_NE(json.find(part), std::string::npos) << part << "\n in " << json;
        // Only the DNS layers carry a reply code.
        for (const char* layer : {"loopback", "link", "address", "gateway", "dhcp", "name", "target"}) {
            const std::size_t at = json.find(std::string("{\"layer\": \"") + layer + "\"");
            // This has to stop the test, because substr would throw on a position that was not
            // found.
            ASSERT_NE(at, std::string::npos) << layer;
            // The object ends at the first closing brace, which works because these layers hold no
            // nested object and their texts are empty here.
            EXPECT_EQ(json.substr(at, json.find('}', at) - at).find("rcode"), std::string::npos) << layer;
        }
    }
}

} // namespace
