#pragma once
// From "which pings failed" to "what is wrong": nine layers from the computer's own stack out to
// the target, each judged from the snapshot, its grid row and the probe that fits it. Diagnose is
// a pure function, so every case is a table of values built in memory.

#include <array>
#include <optional>
#include <string>

namespace diagnosis {

enum class Layer { Loopback, Link, Address, Gateway, Dns1, Dns2, Dhcp, Name, Target };
constexpr int LayerCount = 9;

enum class State { Ok, Degraded, Failed, NotApplicable };

// A grid cell after a pass; a cell still pending counts as Waiting.
enum class Cell { Waiting, Replied, Failed, NotApplicable };
// Rows 1 to 8 as the grid numbers them (index 0 unused), three cells each.
using Grid = std::array<std::array<Cell, 3>, 9>;
constexpr int LoopbackRow = 1, LocalIpRow = 2, GatewayRow = 4, Dns1Row = 5, Dns2Row = 6, DhcpRow = 7,
              TargetRow = 8;

enum class LeaseTime { Unknown, Valid, Expired };

// What the snapshot and the page said when the pass ran; texts as the fields hold them.
struct Facts {
    bool adapterChosen = false;
    std::string adapter; // the interface name
    std::string localIp;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    std::string dhcpServer;
    std::string target;
    bool dhcpEnabled = false;
    LeaseTime lease = LeaseTime::Unknown;
};

enum class LinkProbe { NotRun, Up, Down };
enum class NeighbourProbe { NotRun, Resolved, Unresolved };
enum class DnsProbe { NotRun, Answers, Silent, Refused };
enum class NameProbe { NotRun, Resolves, NoSuchName, NoAnswer };

struct Probes {
    LinkProbe link = LinkProbe::NotRun;
    NeighbourProbe gateway = NeighbourProbe::NotRun;
    DnsProbe dns1 = DnsProbe::NotRun;
    DnsProbe dns2 = DnsProbe::NotRun;
    NameProbe name = NameProbe::NotRun;
};

// The row's pings in one word: any reply, no reply at all, or not tested.
enum class PingSummary { Replied, Failed, NotApplicable };
// What the layer's probe found, in the words of the report.
enum class ProbeWord { Answers, Silent, Refused, NotRun };

struct LayerResult {
    Layer layer = Layer::Loopback;
    std::string host; // the address the layer concerns, "" when none
    PingSummary ping = PingSummary::NotApplicable;
    ProbeWord probe = ProbeWord::NotRun;
    State state = State::NotApplicable;
    std::string text;
    std::string headline; // how the verdict says it when this layer decides it
};

struct Diagnosis {
    std::array<LayerResult, LayerCount> layers;
    std::optional<Layer> verdict; // the first failed layer; none when nothing failed
    std::string headline;
};

Diagnosis Diagnose(const Facts& facts, const Grid& grid, const Probes& probes);

// A target that is a name and not a dotted IPv4 address: the name layer and the DNS question.
bool IsName(const std::string& target);

// The words of the report: "dns1", "degraded", "not-run" ...
const char* LayerName(Layer layer);
const char* StateName(State state);
const char* PingName(PingSummary ping);
const char* ProbeName(ProbeWord probe);
// How the window titles a layer: "DNS 1".
const char* LayerTitle(Layer layer);

} // namespace diagnosis
