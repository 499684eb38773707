/*
 * Sends ICMP echoes through functions looked up in a system module when the object is built.
 * Setting an address only marks it unresolved; the next ping looks it up, sends one echo, waits
 * for the answer or the time-out, and reports through the optional handlers. The address, last
 * error and latest reply are kept in the object between calls.
 */
#include "icmp/Icmp.h"

#include "icmp/echo_data.h"
#include "icmp/module_open.h"

#include "platform/core/last_error.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

// Any time-out outside what the preferences allow is bounded, so no echo holds its thread
// longer than MaxTimeout.
DWORD boundedTimeout(int timeout) { return DWORD(std::clamp(timeout, 0, TICMP::MaxTimeout)); }

} // namespace

TICMP::TICMP()
{
    WSADATA data;
    const char* failure = nullptr;
    DWORD code = 0;
    // WSAStartup returns its error code directly, so it is not asked of GetLastError.
    if (const int error = WSAStartup(MAKEWORD(1, 1), &data); error != 0) {
        failure = "Error initialising Winsock";
        code = DWORD(error);
    } else {
        failure = OpenIcmpModule(FLibrary,
                                 IcmpEntryPoints<IcmpCreateFileProc, IcmpSendEchoProc>{
                                     "IcmpCreateFile", FIcmpCreateFile, "IcmpSendEcho", FIcmpSendEcho, FIcmpCloseHandle},
                                 FIcmpHandle, code);
    }
    // A constructor that throws gets no destructor call, so what was opened is released here.
    if (failure) {
        release(); // may touch the thread's last error, so the code is taken before
        throw TICMPException(failure, code);
    }
}

TICMP::~TICMP() { release(); }

void TICMP::release()
{
    CloseIcmpModule(FLibrary, FIcmpHandle, FIcmpCloseHandle);
    WSACleanup();
}

void TICMP::setAddress(const std::string& value)
{
    // Setting the same address again keeps the earlier lookup.
    if (value == FAddress)
        return;
    FAddress = value;
    FResolved = false;
}

void TICMP::display(const std::string& msg)
{
    if (OnDisplay)
        OnDisplay(this, msg);
}

void TICMP::ResolveAddress()
{
    FIPAddress = inet_addr(FAddress.c_str());
    if (FIPAddress != INADDR_NONE_VALUE) {
        FHostName = FAddress;
    } else {
        const hostent* entry = gethostbyname(FAddress.c_str());
        // On failure FIPAddress stays at INADDR_NONE_VALUE, which is what Ping tests.
        if (!entry || !entry->h_addr_list[0]) {
            FLastError = GetLastError();
            display("Unable to resolve " + FAddress);
            return;
        }
        // Copied because the entry lies in storage that Winsock owns and reuses.
        std::memcpy(&FIPAddress, entry->h_addr_list[0], sizeof FIPAddress);
        FHostName = entry->h_name;
    }
    FHostIP = inet_ntoa(FIPAddress);
    FResolved = true;
}

int TICMP::Ping()
{
    FLastError = 0;
    if (!FResolved)
        ResolveAddress();
    if (FIPAddress == INADDR_NONE_VALUE) {
        FLastError = IP_BAD_DESTINATION;
        display("Invalid host address");
        return 0;
    }
    std::vector<char> request = EchoRequestData(FSize, EchoText);
    const std::size_t size = request.size();
    std::vector<unsigned char> reply(size + sizeof(ICMP_ECHO_REPLY), 0);

    // The request data is already built, so a size changed by this handler counts from the next
    // ping, while TTL, flags and time-out are read after it.
    if (OnEchoRequest)
        OnEchoRequest(this);
    IP_OPTION_INFORMATION options{};
    options.Ttl = BYTE(FTTL & 0xFF);
    options.Flags = BYTE(FFlags & 0xFF);
    const int result = int(FIcmpSendEcho(FIcmpHandle, FIPAddress, request.data(), WORD(size & 0xFFFF),
                                         &options, reply.data(), DWORD(reply.size()),
                                         boundedTimeout(FTimeout)));
    // Taken before the reply handler runs, whose own calls could change the thread's last error.
    FLastError = GetLastError();
    std::memcpy(&FReply, reply.data(), sizeof FReply);
    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}
