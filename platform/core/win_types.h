#pragma once
// The handful of Windows-shaped scalar types and result codes that the system's classes rely on.
// Numbers keep their Windows values because messages and callers compare against them.

#include <cstdint>

namespace platform {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void (*)();
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using IPAddr = std::uint32_t; // IPv4 address, network byte order

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
constexpr IPAddr INADDR_NONE_VALUE = 0xFFFFFFFFu;

// Result codes (Windows numbering).
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_CANT_ACCESS_FILE = 1920;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

// Codes of our own (the customer bit 29 set, so they never meet a system code): DHCP control.
constexpr DWORD NK_ERROR_NO_DHCP_CLIENT = 0x20000101;
constexpr DWORD NK_ERROR_DHCP_CLIENT_FAILED = 0x20000102;
constexpr DWORD NK_ERROR_DHCP_CLIENT_NOT_STARTED = 0x20000103;
constexpr DWORD NK_ERROR_NO_SUCH_INTERFACE = 0x20000104;
constexpr DWORD NK_ERROR_DHCP_NEEDS_ROOT = 0x20000105;
constexpr DWORD NK_ERROR_DHCP_CLIENT_STILL_RUNNING = 0x20000106;
// A release or renew that no DHCP server answered in time. It keeps the value 2 that the
// window's DHCP actions have always known as "the server or network is not available".
constexpr DWORD NK_ERROR_NO_DHCP_ANSWER = ERROR_FILE_NOT_FOUND;

// Winsock.
constexpr DWORD WSAEINTR = 10004;
constexpr DWORD WSAEACCES = 10013;
constexpr DWORD WSAEINVAL = 10022;
constexpr DWORD WSAEWOULDBLOCK = 10035;
constexpr DWORD WSAEALREADY = 10037;
constexpr DWORD WSAENOBUFS = 10055;
constexpr DWORD WSAVERNOTSUPPORTED = 10092;
constexpr DWORD WSANOTINITIALISED = 10093;
constexpr DWORD WSAHOST_NOT_FOUND = 11001;
constexpr DWORD WSATRY_AGAIN = 11002;
constexpr DWORD WSANO_RECOVERY = 11003;
constexpr DWORD WSANO_DATA = 11004;

// IP status codes of ICMP echo replies.
constexpr DWORD IP_SUCCESS = 0;
constexpr DWORD IP_BUF_TOO_SMALL = 11001;
constexpr DWORD IP_DEST_NET_UNREACHABLE = 11002;
constexpr DWORD IP_DEST_HOST_UNREACHABLE = 11003;
constexpr DWORD IP_DEST_PROT_UNREACHABLE = 11004;
constexpr DWORD IP_DEST_PORT_UNREACHABLE = 11005;
constexpr DWORD IP_NO_RESOURCES = 11006;
constexpr DWORD IP_BAD_OPTION = 11007;
constexpr DWORD IP_HW_ERROR = 11008;
constexpr DWORD IP_PACKET_TOO_BIG = 11009;
constexpr DWORD IP_REQ_TIMED_OUT = 11010;
constexpr DWORD IP_BAD_REQ = 11011;
constexpr DWORD IP_BAD_ROUTE = 11012;
constexpr DWORD IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr DWORD IP_TTL_EXPIRED_REASSEM = 11014;
constexpr DWORD IP_PARAM_PROBLEM = 11015;
constexpr DWORD IP_SOURCE_QUENCH = 11016;
constexpr DWORD IP_OPTION_TOO_BIG = 11017;
constexpr DWORD IP_BAD_DESTINATION = 11018;
constexpr DWORD IP_GENERAL_FAILURE = 11050;

// The same statuses under their IPv6 names, and those only IPv6 has.
constexpr DWORD IP_DEST_NO_ROUTE = IP_DEST_NET_UNREACHABLE;
constexpr DWORD IP_DEST_ADDR_UNREACHABLE = IP_DEST_HOST_UNREACHABLE;
constexpr DWORD IP_DEST_PROHIBITED = IP_DEST_PROT_UNREACHABLE;
constexpr DWORD IP_HOP_LIMIT_EXCEEDED = IP_TTL_EXPIRED_TRANSIT;
constexpr DWORD IP_REASSEMBLY_TIME_EXCEEDED = IP_TTL_EXPIRED_REASSEM;
constexpr DWORD IP_PARAMETER_PROBLEM = IP_PARAM_PROBLEM;
constexpr DWORD IP_DEST_UNREACHABLE = 11040;
constexpr DWORD IP_DEST_SCOPE_MISMATCH = 11045;

} // namespace platform
