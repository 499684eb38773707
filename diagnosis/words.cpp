#include "diagnosis/diagnosis.h"

namespace diagnosis {

const char* LayerName(Layer layer)
{
    switch (layer) {
    case Layer::Loopback: return "loopback";
    case Layer::Link: return "link";
    case Layer::Address: return "address";
    case Layer::Gateway: return "gateway";
    case Layer::Dns1: return "dns1";
    case Layer::Dns2: return "dns2";
    case Layer::Dhcp: return "dhcp";
    case Layer::Name: return "name";
    case Layer::Target: return "target";
    }
    return "";
}

const char* LayerTitle(Layer layer)
{
    switch (layer) {
    case Layer::Loopback: return "Loop-back";
    case Layer::Link: return "Link";
    case Layer::Address: return "Address";
    case Layer::Gateway: return "Gateway";
    case Layer::Dns1: return "DNS 1";
    case Layer::Dns2: return "DNS 2";
    case Layer::Dhcp: return "DHCP";
    case Layer::Name: return "Name";
    case Layer::Target: return "Target";
    }
    return "";
}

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

const char* ProbeName(ProbeWord probe)
{
    switch (probe) {
    case ProbeWord::Answers: return "answers";
    case ProbeWord::Silent: return "silent";
    case ProbeWord::Refused: return "refused";
    case ProbeWord::NotRun: return "not-run";
    }
    return "";
}

} // namespace diagnosis
