/*
 * Turns enum values and DNS response codes into the fixed words that reports print. Each function
 * is a plain switch or table look-up without state. A value outside the enumerators gives an empty
 * word and never a null pointer, so callers can build strings from the result directly. Other
 * writers put these words into their output unescaped, so a word must stay free of quotes, commas
 * and backslashes.
 */
#include "diagnosis/diagnosis.h"

#include <iterator>
#include <string>

namespace diagnosis {

namespace {

// `name` is the lower-case word that the JSON, CSV and metrics writers use; `title` may hold
// capitals and spaces.
struct LayerWords {
    const char* name;
    const char* title;
};

LayerWords WordsOf(Layer layer)
{
    // There is no default case, so a compiler can warn when a new layer lacks its words; the
    // return below serves values outside the enum.
    switch (layer) {
    case Layer::Loopback: return {"loopback", "Loop-back"};
    case Layer::Link: return {"link", "Link"};
    case Layer::Address: return {"address", "Address"};
    case Layer::Gateway: return {"gateway", "Gateway"};
    case Layer::Dns1: return {"dns1", "DNS 1"};
    case Layer::Dns2: return {"dns2", "DNS 2"};
    case Layer::Dhcp: return {"dhcp", "DHCP"};
    case Layer::Name: return {"name", "Name"};
    case Layer::Target: return {"target", "Target"};
    case Layer::Web: return {"web", "Web"};
    case Layer::Portal: return {"portal", "Sign-in page"};
    case Layer::Mtu: return {"mtu", "Large packets"};
    }
    return {"", ""};
}

} // namespace

const char* LayerName(Layer layer) { return WordsOf(layer).name; }

const char* LayerTitle(Layer layer) { return WordsOf(layer).title; }

const char* StateName(State state)
{
    switch (state) {
    case State::Ok: return "ok";
    case State::Degraded: return "degraded";
    case State::Failed: return "failed";
    case State::NotApplicable: return "not-applicable";
    }
    return "";
}

const char* PingName(PingSummary ping)
{
    switch (ping) {
    case PingSummary::Replied: return "replied";
    case PingSummary::Failed: return "failed";
    case PingSummary::NotApplicable: return "not-applicable";
    }
    return "";
}

const char* ProbeName(platform::DnsStatus probe)
{
    // Unknown is written "not-run" here, while LinkName below writes "unknown" for its own
    // Unknown.
    switch (probe) {
    case platform::DnsStatus::Answers: return "answers";
    case platform::DnsStatus::Rejects: return "rejects";
    case platform::DnsStatus::Silent: return "silent";
    case platform::DnsStatus::Refused: return "refused";
    case platform::DnsStatus::Unknown: return "not-run";
    }
    return "";
}

const char* LinkName(platform::LinkStatus link)
{
    switch (link) {
    case platform::LinkStatus::Up: return "up";
    case platform::LinkStatus::Down: return "down";
    case platform::LinkStatus::Off: return "off";
    case platform::LinkStatus::Unknown: return "unknown";
    }
    return "";
}

std::string RcodeName(int rcode)
{
    // The index is the response code, so the order is fixed: 3 gives NXDOMAIN. The first code past
    // the table gives "RCODE 6", and a negative one, meaning no code, gives an empty text.
    static const char* const names[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED"};
    if (rcode < 0)
        return {};
    if (rcode < int(std::size(names)))
        return names[rcode];
    return "RCODE " + std::to_string(rcode);
}

} // namespace diagnosis
