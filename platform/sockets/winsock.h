#pragma once
// Windows Sockets 1.1 as the system uses it: start-up and clean-up, dotted-address conversion,
// host look-ups (blocking and asynchronous). IPv4 only. Errors are Winsock codes in
// WSAGetLastError (platform/core/last_error.h).

#include "platform/core/win_types.h"
#include "platform/messages/message_types.h"

#include <string>
#include <vector>

namespace platform {

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// The host entry the caller sees; its pointers point into storage of the call that filled it.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list; // each entry points at 4 bytes of IPv4 address, network byte order
};

constexpr short AF_INET_VALUE = 2;

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return WORD(low | (WORD(high) << 8)); }

// A resolved host as the resolver service returns it.
struct HostEntry {
    std::string officialName;
    std::vector<std::string> aliases;
    std::vector<IPAddr> addresses;
};

// The operating system's side of Winsock: start-up accounting and the name resolver.
struct Winsock {
    virtual ~Winsock() = default;
    virtual int startup(WORD version, WSADATA* data) = 0;
    virtual int cleanup() = 0;
    // Fills entry and returns 0, or returns a Winsock look-up error (WSAHOST_NOT_FOUND ...).
    virtual DWORD lookup(const std::string& name, HostEntry& entry) = 0;
    static Winsock& real();
};

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
IPAddr inet_addr(const char* text);  // INADDR_NONE_VALUE for text that is not dotted IPv4
std::string inet_ntoa(IPAddr address);

// Thread-safe: the entry lives in storage of the calling thread until its next call.
hostent* gethostbyname(const char* name);

// Writes a hostent for the entry into buffer, pointers inside the buffer. False if too small.
bool WriteHostEnt(const HostEntry& entry, char* buffer, int bufferLength);

// Starts a look-up on another thread; when it ends, the hostent is written into buffer and
// message is posted to window with wParam = the task handle and the Winsock error in the high
// 16 bits of lParam. Returns the task handle, 0 on failure (WSAGetLastError says why).
HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength);

// 0 when the look-up was stopped before its completion was delivered: the buffer is no longer
// written and no completion arrives. Otherwise SOCKET_ERROR (-1) and WSAGetLastError.
int WSACancelAsyncRequest(HANDLE asyncTaskHandle);

// Waits until no look-up thread runs any more (a cancelled one finishes in the background);
// false when maxWaitMs passed first. Whoever replaces the Winsock service calls it first.
bool WaitForAsyncLookups(int maxWaitMs);

} // namespace platform
