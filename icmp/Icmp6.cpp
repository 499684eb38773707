/*
 * Sends one ICMPv6 echo request per Ping through entry points loaded when the object is created.
 * Ping turns the address texts into socket addresses if they have changed since the last parse,
 * builds the request and reply buffers, and keeps the head of the reply in FReply, from which
 * ReplyAddress makes its text. The two address setters share the one flag FParsed, so a change to
 * either text makes both be parsed again.
 */
#include "icmp/Icmp6.h"

#include "icmp/echo_data.h"
#include "icmp/module_open.h"
#include "platform/core/last_error.h"
#include "platform/iphelper/scope_suffix.h"
#include "platform/modules/modules.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace platform;

bool ParseIpv6Address(const std::string& text, sockaddr_in6& address)
{
    address = sockaddr_in6{};
    address.sin6_family = AF_INET6;
    // "fe80::1%2" gives "fe80::1" to inet_pton and "2" to ScopeSuffixIndex. Without a "%", percent
    // is npos and substr takes the whole text.
    const std::size_t percent = text.find('%');
    if (inet_pton(AF_INET6, text.substr(0, percent).c_str(), &address.sin6_addr) != 1)
        return false;
    if (percent == std::string::npos)
        return true;
    address.sin6_scope_id = ScopeSuffixIndex(std::string_view(text).substr(percent + 1));
    // Index 0 means no interface, so a suffix that yields it makes the whole text invalid.
    return address.sin6_scope_id != 0;
}

std::string Ipv6AddressText(const IPV6_ADDRESS_EX& address)
{
    in6_addr a;
    std::memcpy(a.s6_addr, address.sin6_addr, sizeof a.s6_addr);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a, text, sizeof text);
    std::string result = text;
    if (address.sin6_scope_id && IN6_IS_ADDR_LINKLOCAL(&a))
        result += "%" + std::to_string(address.sin6_scope_id);
    return result;
}

TICMP6::TICMP6()
{
    DWORD code = 0;
    const char* failure = OpenIcmpModule(FLibrary,
                                         IcmpEntryPoints<Icmp6CreateFileProc, Icmp6SendEcho2Proc>{
                                             "Icmp6CreateFile", FIcmp6CreateFile, "Icmp6SendEcho2", FIcmp6SendEcho2,
                                             FIcmpCloseHandle},
                                         FIcmpHandle, code);
    if (failure) {
        // The destructor does not run when the constructor throws, so what was opened so far is
        // released here.
        release();
        throw TICMPException(failure, code);
    }
}

TICMP6::~TICMP6() { release(); }

void TICMP6::release()
{
    CloseIcmpModule(FLibrary, FIcmpHandle, FIcmpCloseHandle);
}

void TICMP6::setAddress(const std::string& value)
{
    // Compare before assigning. Setting the same text again keeps the parsed addresses, and a flag
    // already false stays false.
    FParsed = FParsed && value == FAddress;
    FAddress = value;
}

void TICMP6::setSource(const std::string& value)
{
    FParsed = FParsed && value == FSource;
    FSource = value;
}

bool TICMP6::parse()
{
    // A failed parse is not remembered: the next Ping tries again, so an interface that has
    // appeared since can be found.
    if (!FParsed)
        FParsed = ParseIpv6Address(FAddress, FDestination) &&
                  (FSource.empty() || ParseIpv6Address(FSource, FSourceAddress));
    return FParsed;
}

int TICMP6::Ping()
{
    FReply = ICMPV6_ECHO_REPLY{};
    if (!parse()) {
        FLastError = FReply.Status = IP_BAD_DESTINATION;
        return 0;
    }
    std::vector<char> request = EchoRequestData(FSize, TICMP::EchoText);
    // Room for the reply record and the echoed data. It starts zeroed, and ReplyAddress takes an
    // all-zero address to mean that nobody answered.
    std::vector<unsigned char> reply(request.size() + sizeof(ICMPV6_ECHO_REPLY), 0);
    IP_OPTION_INFORMATION options{};
    // Only the low byte fits the field: a hop limit of 300 goes out as 44.
    options.Ttl = BYTE(FTTL & 0xFF);
    options.Flags = BYTE(FFlags & 0xFF);
    // The time-out is held within 0 and MaxTimeout: -5 becomes 0 and 200000 becomes 99999.
    const int result = int(FIcmp6SendEcho2(FIcmpHandle, FSource.empty() ? nullptr : &FSourceAddress, &FDestination,
                                           request.data(), WORD(request.size() & 0xFFFF), &options, reply.data(),
                                           DWORD(reply.size()), DWORD(std::clamp(FTimeout, 0, TICMP::MaxTimeout))));
    // Read straight after the send, before another call can replace the thread's error code.
    FLastError = GetLastError();
    std::memcpy(&FReply, reply.data(), sizeof FReply);
    return result;
}

std::string TICMP6::ReplyAddress() const
{
    static const WORD none[8] = {};
    if (std::memcmp(FReply.Address.sin6_addr, none, sizeof none) == 0)
        return {};
    return Ipv6AddressText(FReply.Address);
}
