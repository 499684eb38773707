#pragma once
// TICMP6: one ICMPv6 echo request to one IPv6 address through the ICMP module, beside TICMP for
// IPv4. The target is an address literal; a link-local one names its interface ("fe80::1%eth0",
// or its index, "fe80::1%2"). No name is looked up here: callers ping addresses that the user
// typed or the machine's configuration names.

#include "icmp/Icmp.h"

#include <string>

class TICMP6 {
public:
    TICMP6(); // throws TICMPException, with the texts and codes of TICMP's
    ~TICMP6();
    TICMP6(const TICMP6&) = delete;
    TICMP6& operator=(const TICMP6&) = delete;

    const std::string& Address() const { return FAddress; }
    void setAddress(const std::string& value);
    // The source address, empty for any; with an interface where it is link-local.
    const std::string& Source() const { return FSource; }
    void setSource(const std::string& value);
    int Size() const { return FSize; }
    void setSize(int value) { FSize = value; }
    int Timeout() const { return FTimeout; } // ms, bounded to TICMP::MaxTimeout
    void setTimeout(int value) { FTimeout = value; }
    int TTL() const { return FTTL; } // the hop limit; its low byte goes out
    void setTTL(int value) { FTTL = value; }
    int Flags() const { return FFlags; } // IP_FLAG_DF forbids fragmenting the request
    void setFlags(int value) { FFlags = value; }

    // 1 when the address replied with our data; 0 otherwise, with the reason in LastError()
    // (IP_BAD_DESTINATION for text that is no IPv6 address) and in Reply().Status.
    int Ping();
    const platform::ICMPV6_ECHO_REPLY& Reply() const { return FReply; }
    // Reply().Address as text, with "%index" for a link-local one; empty when nobody answered.
    std::string ReplyAddress() const;
    platform::DWORD LastError() const { return FLastError; }

private:
    void release();
    bool parse();

    platform::HMODULE FLibrary = nullptr;
    platform::Icmp6CreateFileProc FIcmp6CreateFile = nullptr;
    platform::IcmpCloseHandleProc FIcmpCloseHandle = nullptr;
    platform::Icmp6SendEcho2Proc FIcmp6SendEcho2 = nullptr;
    platform::HANDLE FIcmpHandle = platform::INVALID_HANDLE_VALUE;
    platform::ICMPV6_ECHO_REPLY FReply{};
    std::string FAddress;
    std::string FSource;
    int FSize = 56;
    int FTimeout = 4000;
    int FTTL = 64;
    int FFlags = 0;
    platform::DWORD FLastError = 0;
    // The two addresses as parsed, kept until either text changes: echoes repeat them.
    bool FParsed = false;
    sockaddr_in6 FDestination{};
    sockaddr_in6 FSourceAddress{};
};

// An IPv6 address literal with an optional "%interface" (a name or an index) as a socket
// address; false when the text is not one or names no interface of this machine.
bool ParseIpv6Address(const std::string& text, sockaddr_in6& address);

// The text of an address as a reply reports it: "%index" follows a link-local one.
std::string Ipv6AddressText(const platform::IPV6_ADDRESS_EX& address);
