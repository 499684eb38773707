#pragma once
// From "which pings failed" to "what is wrong": the layers from the computer's own stack out to
// the target and beyond it to the web, each judged from the snapshot, its grid row and what this
// check's own probes saw.
// A layer that depends on a failed one is "not checked", never guessed. Diagnose is a pure
// function, so every case is a table of values built in memory.

#include "diagnosis/path_mtu.h"
#include "platform/probes/network_probes.h"

#include <array>
#include <optional>
#include <string>

namespace diagnosis {

// Stored as their numbers in the history: a new layer goes at the end. The order shown is this
// one; the verdict takes a sign-in page before the target (VerdictOrder).
enum class Layer { Loopback, Link, Address, Gateway, Dns1, Dns2, Dhcp, Name, Target, Web, Portal, Mtu };
constexpr int LayerCount = 12;
// The layers whose verdict is the first failed one in this order.
constexpr std::array<Layer, LayerCount> VerdictOrder{Layer::Loopback, Layer::Link,   Layer::Address, Layer::Gateway,
                                                     Layer::Dns1,     Layer::Dns2,   Layer::Dhcp,    Layer::Name,
                                                     Layer::Portal,   Layer::Target, Layer::Web,     Layer::Mtu};
// The layer's place in VerdictOrder: the lower, the deeper.
constexpr int VerdictRank(Layer layer)
{
    for (int i = 0; i < LayerCount; ++i)
        if (VerdictOrder[std::size_t(i)] == layer)
            return i;
    return LayerCount;
}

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
    std::string leaseExpiredAt; // "18:40" when the lease has expired and its end is known
    // Replies slower than this make a layer degraded: the user's "warn when slower" bound when
    // set, for every layer; otherwise a fixed bound for the local layers and none for the target.
    int slowMs = 0;
    // The connectivity-check address of the preferences ("http://..."), asked where
    // NetworkManager does not check; "" asks none.
    std::string checkAddress;
    // The resolver's own domain: a name under it is a local one, which may lead into the network.
    std::string domain;
};

// The local layers' bound when the user set none: a home network answers in a few ms, Wi-Fi in tens.
constexpr int DefaultLocalSlowMs = 250;

// Each row's slowest reply in ms, -1 without a reply; indexed as the grid.
using RowTimes = std::array<int, 9>;
constexpr RowTimes NoRowTimes()
{
    RowTimes times{};
    times.fill(-1);
    return times;
}

// What this check observed beside the grid; Unknown where a probe did not run or could not tell.
struct Probes {
    bool pingsAllowed = true;
    platform::LinkStatus link = platform::LinkStatus::Unknown;
    // The gateway on the target's path (the adapter's own unless the route says otherwise): its
    // neighbour entry, read at the pass's end, and how long the check had run by then; a
    // confirmation younger than that is this check's own evidence.
    std::string gatewayProbed;
    platform::NeighbourEntry gateway;
    int checkAgeMs = -1;
    platform::Knock gatewayKnock;
    platform::DnsAnswer dns1;
    platform::DnsAnswer dns2;
    platform::NameStatus name = platform::NameStatus::Unknown;
    platform::Knock targetKnock;
    platform::Route route; // the kernel's route for the target's traffic
    RowTimes slowestMs = NoRowTimes();
    // Beyond the target: its address as looked up (0 when not), a handshake to its port 443,
    // NetworkManager's connectivity where it runs, else the preference's HTTP check.
    platform::IPAddr targetAddress = 0;
    platform::Knock webKnock;
    platform::ConnectivityAnswer connectivity;
    std::string checkAddress; // the address the HTTP check asked, or NetworkManager's check's
    platform::HttpAnswer http;
    // Echoes with don't-fragment to the gateway and the target once both answered small pings.
    PathSize gatewayPath;
    PathSize targetPath;
};

// The row's pings in one word: any reply, no reply at all, or not tested.
enum class PingSummary { Replied, Failed, NotApplicable };

struct LayerResult {
    Layer layer = Layer::Loopback;
    std::string host; // the address the layer concerns, "" when none
    PingSummary ping = PingSummary::NotApplicable;
    // What the layer's probe found, in the DNS probe's words that the report uses for every layer:
    // a link that is up answers, a gateway that stays unresolved is silent; Unknown: not run.
    platform::DnsStatus probe = platform::DnsStatus::Unknown;
    State state = State::NotApplicable;
    std::string text;
    std::string headline; // how the verdict says it when this layer decides it
    int rttMs = -1;       // the slowest reply of this check that the layer was judged by
    int rcode = -1;       // a DNS layer's reply code, -1 without a reply
    int largestPacket = 0; // the MTU layer's: the largest packet that passed, 0 when not measured
};

struct Diagnosis {
    std::array<LayerResult, LayerCount> layers;
    std::optional<Layer> verdict; // the first failed layer; none when nothing failed
    bool pingsDenied = false;     // this user may not send pings: the check could not run fully
    std::string headline;
    Probes probes; // what the verdict was judged from
};

Diagnosis Diagnose(const Facts& facts, const Grid& grid, const Probes& probes);

// A target that is a name and not a dotted IPv4 address: the name layer and the DNS question.
bool IsName(const std::string& target);

// The words of the report: "dns1", "degraded", "not-run", "down" ...
const char* LayerName(Layer layer);
const char* StateName(State state);
const char* PingName(PingSummary ping);
const char* ProbeName(platform::DnsStatus probe);
const char* LinkName(platform::LinkStatus link);
// A DNS reply code as DNS names it ("REFUSED"), "" for -1.
std::string RcodeName(int rcode);
// How the window titles a layer: "DNS 1".
const char* LayerTitle(Layer layer);

} // namespace diagnosis
