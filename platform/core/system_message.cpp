/*
 * Maps numeric result codes to fixed English texts and shapes a text for quoting inside a longer
 * message. A look-up goes from code to table entry to string; SystemMessageText then passes that
 * string through QuotedMessage, which also accepts text from elsewhere. The table is the sole
 * shared state and is not changed after it is built.
 */
#include "platform/core/system_message.h"

#include <unordered_map>

namespace platform {

namespace {

// Codes shared by two families (11001 to 11004 are both Winsock look-up errors and IP statuses)
// carry the Winsock text, as on the original platform's message table.
const std::unordered_map<DWORD, const char*>& table()
{
    // Built once, on the first call, even when several threads arrive together. Keys are numbers,
    // so constants with equal values share one entry, and a new code must be checked for a clash:
    // IP_HOP_LIMIT_EXCEEDED is 11013 and finds the IP_TTL_EXPIRED_TRANSIT text, while
    // IP_BUF_TOO_SMALL is 11001 and finds that of WSAHOST_NOT_FOUND. A second entry with the same
    // number would not add a second text.
    static const std::unordered_map<DWORD, const char*> texts{
        {NO_ERROR, "The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, "Incorrect function."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
        {ERROR_NOT_SUPPORTED, "The request is not supported."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
        {ERROR_NO_DATA, "The pipe is being closed."},
        {ERROR_NOT_FOUND, "Element not found."},
        {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
        {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system."},
        {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
        {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
        {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
        {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
        {NK_ERROR_NO_DHCP_CLIENT, "No supported DHCP client manages this network interface."},
        {NK_ERROR_DHCP_CLIENT_FAILED, "The DHCP client of this network interface reported a failure."},
        {NK_ERROR_DHCP_CLIENT_NOT_STARTED, "The DHCP client program could not be started."},
        {NK_ERROR_NO_SUCH_INTERFACE, "The network interface no longer exists."},
        {NK_ERROR_DHCP_NEEDS_ROOT, "Only root can control the DHCP client of this network interface."},
        {NK_ERROR_DHCP_CLIENT_STILL_RUNNING,
         "The DHCP client of this network interface did not stop in time, so no second client was started."},
        {WSAEINTR, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
        {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access permissions."},
        {WSAEINVAL, "An invalid argument was supplied."},
        {WSAEWOULDBLOCK, "A non-blocking socket operation could not be completed immediately."},
        {WSAEALREADY, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
        {WSAENOBUFS, "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full."},
        {WSAVERNOTSUPPORTED, "The Windows Sockets version requested is not supported."},
        {WSANOTINITIALISED, "Either the application has not called WSAStartup, or WSAStartup failed."},
        {WSAHOST_NOT_FOUND, "No such host is known."},
        {WSATRY_AGAIN, "This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server."},
        {WSANO_RECOVERY, "A non-recoverable error occurred during a database lookup."},
        {WSANO_DATA, "The requested name is valid, but no data of the requested type was found."},
        {IP_DEST_PORT_UNREACHABLE, "The destination port is unreachable."},
        {IP_NO_RESOURCES, "Insufficient IP resources are available."},
        {IP_BAD_OPTION, "A bad IP option was specified."},
        {IP_HW_ERROR, "A hardware error occurred."},
        {IP_PACKET_TOO_BIG, "The packet is too big."},
        {IP_REQ_TIMED_OUT, "The request timed out."},
        {IP_BAD_REQ, "A bad request."},
        {IP_BAD_ROUTE, "A bad route."},
        {IP_TTL_EXPIRED_TRANSIT, "The TTL expired in transit."},
        {IP_TTL_EXPIRED_REASSEM, "The TTL expired during fragment reassembly."},
        {IP_PARAM_PROBLEM, "A parameter problem."},
        {IP_SOURCE_QUENCH, "Datagrams are arriving too fast to be processed and datagrams may have been discarded."},
        {IP_OPTION_TOO_BIG, "An IP option was too big."},
        {IP_BAD_DESTINATION, "A bad destination."},
        {IP_DEST_UNREACHABLE, "The destination is unreachable."},
        {IP_DEST_SCOPE_MISMATCH, "The destination scope ID does not match the scope of the source address, or none was given."},
        {IP_GENERAL_FAILURE, "A general failure. This error can be returned for some malformed ICMP packets."},
    };
    // A reference, so look-ups copy no map; being const, it can be searched by several threads at
    // once.
    return texts;
}

} // namespace

std::string SysErrorMessage(DWORD code)
{
    const auto& t = table();
    const auto it = t.find(code);
    // An unknown code has no it->second to read; it gives an empty string, which QuotedMessage
    // leaves empty.
    return it == t.end() ? std::string() : std::string(it->second);
}

// Code 5 has the text "Access is denied." and comes out as "Access is denied", without the full
// stop.
std::string SystemMessageText(DWORD code) { return QuotedMessage(SysErrorMessage(code)); }

std::string QuotedMessage(const std::string& raw)
{
    // Cutting comes before trimming, so a blank or full stop that the cut leaves at the end goes
    // too, and the result can be shorter than 255. A shorter or empty text passes substr whole.
    // The table's own texts are all below the limit, so the cut matters for text handed in
    // directly.
    std::string text = raw.substr(0, 255);
    // The test protects back(), which needs a non-empty string: a text of nothing but full stops
    // and blanks ends up empty.
    while (!text.empty()) {
        const char c = text.back();
        // Trimming ends at the first other character from the back, so inner full stops stay: the
        // IP_GENERAL_FAILURE text keeps the one after "failure" and loses the last.
        if (c != ' ' && c != '\r' && c != '\n' && c != '.' && c != '\t')
            break;
        text.pop_back();
    }
    return text;
}

} // namespace platform
