#pragma once
// The probes a diagnosis runs beside the pings: the chosen adapter's link state, the neighbour
// table's entry for an address and when the kernel last confirmed it, one DNS query to a server,
// a name look-up, the kernel's route to an address, a TCP handshake to a few ports, whether this
// process may send pings at all, an adapter's MTU, one echo of a given size, one plain HTTP
// request to a connectivity-check address, and NetworkManager's own connectivity check. Each call
// is bounded by the time-out it is given (the netlink reads by the kernel's answer).

#include "platform/core/win_types.h"
#include "platform/iphelper/rtnl_parse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Down: no carrier (cable out, Wi-Fi not associated); Off: switched off (IFF_UP clear).
enum class LinkStatus { Up, Down, Off, Unknown };
enum class NeighbourStatus { Resolved, Unresolved, Unknown };
// Answers: a reply that works (NOERROR, NXDOMAIN). Rejects: a reply that refuses to resolve
// (REFUSED, SERVFAIL, NOTIMP and other error codes). Refused: nothing listens on port 53 (ICMP
// port unreachable, or a TCP reset on port 53). Silent: no reply. Unknown: no query was sent.
enum class DnsStatus { Answers, Rejects, Silent, Refused, Unknown };
enum class NameStatus { Resolves, NoSuchName, NoAnswer, Unknown };
// Answers: a SYN-ACK or a reset came back from one of the ports. Silent: nothing within the time.
enum class KnockStatus { Answers, Silent, Unknown };

struct NameAnswer {
    NameStatus status = NameStatus::Unknown;
    IPAddr address = 0; // the first address, when it resolves
};

struct NeighbourEntry {
    NeighbourStatus status = NeighbourStatus::Unknown;
    // How long ago the kernel last confirmed the entry (NDA_CACHEINFO), when it says.
    std::optional<int> confirmedAgoMs;
};

struct DnsAnswer {
    DnsStatus status = DnsStatus::Unknown;
    int rcode = -1;  // the reply's RCODE, -1 without a reply
    int rttMs = -1;  // from the query to the reply, -1 without a reply
};

struct Route {
    bool found = false;
    std::string interfaceName; // the interface the traffic leaves by
    IPAddr source = 0;         // the source address the kernel picks
    IPAddr gateway = 0;        // the next hop, 0 on a directly connected network
};

struct Knock {
    KnockStatus status = KnockStatus::Unknown;
    std::uint16_t port = 0; // the port that answered
    int rttMs = -1;
    bool reset = false; // the answer was a reset: the host is there, nothing listens on the port
};

// An HTTP check's answer as the check judges it. Expected: 204, or 200 with an empty body.
// Redirect: a 3xx (never followed). Other: any other status, a body, or bytes that are no HTTP
// answer at all, as a sign-in page's interception gives. Silent: no connection, nothing within
// the time-out, or an answer cut off before its status could be judged. Unknown: not asked.
enum class HttpVerdict { Expected, Redirect, Other, Silent, Unknown };

struct HttpAnswer {
    HttpVerdict verdict = HttpVerdict::Unknown;
    int status = -1; // the status code, -1 without a status line
};

// NetworkManager's NMConnectivityState, and the address of its check when it tells it.
enum class Connectivity { Unknown = 0, None = 1, Portal = 2, Limited = 3, Full = 4 };
struct ConnectivityAnswer {
    bool asked = false;   // NetworkManager runs here, its owner checked, and it answered
    bool checking = false; // its check is available, enabled and has an address: the state was tested
    Connectivity state = Connectivity::Unknown;
    std::string checkUri; // ConnectivityCheckUri, "" when not exposed
};

// What became of one echo, and the engine's status (IP_PACKET_TOO_BIG ...).
enum class EchoOutcome {
    Failed,  // did not go out (no engine, refused here) or another error came back: nothing of its size
    Replied,
    Lost,    // no answer within the wait
    TooBig,  // a router's "fragmentation needed", or the kernel holding to the path MTU it learnt
};
struct EchoAnswer {
    EchoOutcome outcome = EchoOutcome::Failed;
    DWORD status = 0;
    int rttMs = -1;
    int pathMtu = 0; // with TooBig: the kernel's path MTU to the address, 0 when unknown
};

struct NetworkProbes {
    virtual ~NetworkProbes() = default;
    virtual LinkStatus link(const std::string& interfaceName) = 0;
    virtual NeighbourEntry neighbour(IPAddr address) = 0;
    // Asks `server` for the A records of `name`, or for the root's NS when `name` is "".
    virtual DnsAnswer dnsQuery(IPAddr server, const std::string& name, int timeoutMs) = 0;
    virtual NameAnswer resolve(const std::string& name, int timeoutMs) = 0;
    // The kernel's own choice for traffic to `destination` (RTM_GETROUTE).
    virtual Route route(IPAddr destination) = 0;
    // TCP handshakes to all the ports at once; the first port to answer is reported.
    virtual Knock knock(IPAddr address, const std::vector<std::uint16_t>& ports, int timeoutMs) = 0;
    // Whether this process can open the socket the ping engine uses (raw with the capability,
    // or a datagram ICMP socket that ping_group_range allows).
    virtual bool pingsAllowed() = 0;
    // The interface's MTU in bytes, 0 when not known.
    virtual int mtu(const std::string& /*interfaceName*/) { return 0; }
    // One echo through the ping engine of `packetBytes` bytes on the wire (IP and ICMP headers
    // included), with don't-fragment set when asked.
    virtual EchoAnswer echo(IPAddr /*address*/, int /*packetBytes*/, bool /*dontFragment*/, int /*timeoutMs*/)
    {
        return {};
    }
    // One plain HTTP GET of an "http://" address, judged as a connectivity check; no redirect followed.
    virtual HttpAnswer httpCheck(const std::string& /*url*/, int /*timeoutMs*/) { return {}; }
    // NetworkManager's connectivity, once its own check has run again; not asked where it does not run.
    virtual ConnectivityAnswer connectivity(int /*timeoutMs*/) { return {}; }
    static NetworkProbes& real();
};

// From the dumps' records, so that tests feed them in memory.
LinkStatus LinkStatusOf(const std::vector<RtnlLink>& links, const std::string& interfaceName);
NeighbourEntry NeighbourEntryOf(const std::vector<RtnlNeighbour>& neighbours, IPAddr address);

} // namespace platform
