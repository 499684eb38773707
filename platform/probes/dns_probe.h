#pragma once
// One DNS query over UDP port 53 to one server, waiting at most timeoutMs for its reply; beside
// it a TCP handshake to the same port, whose reset says that nothing listens.

#include "platform/core/win_types.h"
#include "platform/probes/network_probes.h"

#include <string>

namespace platform {

DnsAnswer QueryDnsServer(IPAddr server, const std::string& name, int timeoutMs);

// A host look-up through the system resolver (the Winsock service), given up after timeoutMs;
// a look-up still running then finishes on its own thread.
NameAnswer ResolveWithin(const std::string& name, int timeoutMs);

// False only when the ping engine's own opening of its socket is refused for want of rights; an
// engine that is missing or fails otherwise says nothing of rights.
bool EngineAllowsPings();

// The interface's MTU (SIOCGIFMTU), 0 when not known.
int InterfaceMtu(const std::string& interfaceName);

// One echo through the ping engine, `packetBytes` on the wire; not sent without the engine.
EchoAnswer EngineEcho(IPAddr address, int packetBytes, bool dontFragment, int timeoutMs);

// Whether the system's own resolver configuration lists this DNS server.
bool SystemNamesDnsServer(IPAddr server);

} // namespace platform
