#pragma once
// The ICMP module's interface: the records that IcmpSendEcho reads and writes, and its three
// entry points. The module is a shared object opened with LoadLibraryA("icmp.dll"); callers reach
// the entry points through GetProcAddress with the pointer types below.

#include "platform/core/win_types.h"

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

// Called by LoadLibraryA once the module is open: the module reports errors through the loading
// program's own per-thread GetLastError slot instead of a private copy of its own, and owns from
// then on the raw sockets that the program opened before it gave CAP_NET_RAW up (none but at the
// first call).
using SetLastErrorProc = void (*)(DWORD code);
using ModuleAttachProc = void (*)(SetLastErrorProc setLastError, const int* rawSockets, int rawSocketCount);
inline constexpr const char* kModuleAttachName = "NkModuleAttach";

} // namespace platform
