#pragma once
// The ICMP module's interface: the records that IcmpSendEcho reads and writes, and its three
// entry points. The module is a shared object opened with LoadLibraryA("icmp.dll"); callers reach
// the entry points through GetProcAddress with the pointer types below.

#include "platform/core/win_types.h"

#include <netinet/in.h>

namespace platform {

// Options of an echo request; in a reply, what the reply's IP header carried.
struct IP_OPTION_INFORMATION {
    BYTE Ttl;
    BYTE Tos;
    BYTE Flags; // IP_FLAG_DF asks for the don't-fragment bit
    BYTE OptionsSize;
    BYTE* OptionsData;
};

// One reply at the start of the caller's reply buffer; Data points just behind the record, into
// that buffer, so a kept copy must not follow it. 28 bytes on a 32-bit platform, 40 here.
struct ICMP_ECHO_REPLY {
    IPAddr Address; // replying host, or the router that reported an error
    DWORD Status;   // IP_SUCCESS or an IP_* status
    DWORD RoundTripTime; // milliseconds
    WORD DataSize;       // bytes of data that came back; at most the buffer's room is stored
    WORD Reserved;
    void* Data;
    IP_OPTION_INFORMATION Options;
};

constexpr BYTE IP_FLAG_REVERSE = 0x1;
constexpr BYTE IP_FLAG_DF = 0x2;

using IcmpCreateFileProc = HANDLE (*)();
using IcmpCloseHandleProc = BOOL (*)(HANDLE icmpHandle);
using IcmpSendEchoProc = DWORD (*)(HANDLE icmpHandle, IPAddr destination, void* requestData,
                                   WORD requestSize, IP_OPTION_INFORMATION* requestOptions,
                                   void* replyBuffer, DWORD replySize, DWORD timeoutMs);

// An IPv6 address as a reply reports it: the address's 16 bytes as eight words in network order,
// and the scope (interface index) of a link-local one.
struct IPV6_ADDRESS_EX {
    WORD sin6_port;
    DWORD sin6_flowinfo;
    WORD sin6_addr[8];
    DWORD sin6_scope_id;
};

// The record at the start of an IPv6 echo's reply buffer; the echoed data follows it. Mtu is ours:
// with IP_PACKET_TOO_BIG it holds the MTU that the reporting router named, or the MTU of this
// computer's route when the echo was refused here, before it left; else 0.
struct ICMPV6_ECHO_REPLY {
    IPV6_ADDRESS_EX Address; // replying host, or the router that reported an error
    DWORD Status;            // IP_SUCCESS or an IP_* status
    DWORD RoundTripTime;     // milliseconds
    DWORD Mtu;
};

using Icmp6CreateFileProc = HANDLE (*)();
// The synchronous form: no event, no completion routine. `source` may be null (any address); a
// link-local destination needs its sin6_scope_id (IP_DEST_SCOPE_MISMATCH without one). Options:
// Ttl is the hop limit, IP_FLAG_DF in Flags forbids fragmenting the request, Tos is the traffic
// class. Returns 1 with the reply in the buffer, else 0 and GetLastError() gives the status,
// which the record in the buffer also holds. IcmpCloseHandle closes these handles too.
using Icmp6SendEcho2Proc = DWORD (*)(HANDLE icmpHandle, const sockaddr_in6* source,
                                     const sockaddr_in6* destination, void* requestData,
                                     WORD requestSize, IP_OPTION_INFORMATION* requestOptions,
                                     void* replyBuffer, DWORD replySize, DWORD timeoutMs);
// The number of replies in a buffer that Icmp6SendEcho2 filled (1 or 0, with the status as the
// last error).
using Icmp6ParseRepliesProc = DWORD (*)(void* replyBuffer, DWORD replySize);

// Called by LoadLibraryA once the module is open: the module reports errors through the loading
// program's own per-thread GetLastError slot instead of a private copy of its own, and owns from
// then on the raw sockets that the program opened before it gave CAP_NET_RAW up (none but at the
// first call).
using SetLastErrorProc = void (*)(DWORD code);
using ModuleAttachProc = void (*)(SetLastErrorProc setLastError, const int* rawSockets, int rawSocketCount);
inline constexpr const char* kModuleAttachName = "NkModuleAttach";
// Called right after it where the module has it: the IPv6 raw sockets opened at the start.
using ModuleAttach6Proc = void (*)(const int* raw6Sockets, int raw6SocketCount);
inline constexpr const char* kModuleAttach6Name = "NkModuleAttachRaw6";

} // namespace platform
