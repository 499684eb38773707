#pragma once
// TICMP: one ICMP echo request to one IPv4 host through the ICMP module ("icmp.dll"), with the
// target given as dotted text or a host name. Reports through events; only construction throws.

#include "platform/core/exception.h"
#include "platform/core/win_types.h"
#include "platform/icmpmodule/icmp_api.h"

#include <functional>
#include <string>

// Besides its text, the error code of the failed step (GetLastError after it), so that callers
// can tell a refused permission from, say, a process out of descriptors.
class TICMPException : public platform::Exception {
public:
    explicit TICMPException(const std::string& message, platform::DWORD errorCode = 0)
        : platform::Exception(message), FErrorCode(errorCode)
    {
    }
    platform::DWORD ErrorCode() const { return FErrorCode; }

private:
    platform::DWORD FErrorCode;
};

class TICMP {
public:
    using TDisplayEvent = std::function<void(TICMP* sender, const std::string& msg)>;
    using TEchoRequestEvent = std::function<void(TICMP* sender)>;
    using TEchoReplyEvent = std::function<void(TICMP* sender, int status)>;

    static constexpr const char* EchoText = "Pinging from Zarnok code written by Varnelsky";
    // The largest wait any caller may ask for; longer or negative time-outs are bounded to it.
    static constexpr int MaxTimeout = 99999;

    TICMP(); // throws TICMPException
    virtual ~TICMP();
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    const std::string& Address() const { return FAddress; }
    void setAddress(const std::string& value);
    int Size() const { return FSize; }
    void setSize(int value) { FSize = value; }
    int Timeout() const { return FTimeout; }
    void setTimeout(int value) { FTimeout = value; }
    int TTL() const { return FTTL; }
    void setTTL(int value) { FTTL = value; }
    int Flags() const { return FFlags; }
    void setFlags(int value) { FFlags = value; }

    const platform::ICMP_ECHO_REPLY& Reply() const { return FReply; }
    const std::string& HostName() const { return FHostName; }
    const std::string& HostIP() const { return FHostIP; }
    platform::IPAddr IPAddress() const { return FIPAddress; }
    platform::DWORD LastError() const { return FLastError; }

    TDisplayEvent OnDisplay;
    TEchoRequestEvent OnEchoRequest;
    TEchoReplyEvent OnEchoReply;

    int Ping();
    void ResolveAddress();

private:
    void release();
    void display(const std::string& msg);

    platform::HMODULE FLibrary = nullptr;
    platform::IcmpCreateFileProc FIcmpCreateFile = nullptr;
    platform::IcmpCloseHandleProc FIcmpCloseHandle = nullptr;
    platform::IcmpSendEchoProc FIcmpSendEcho = nullptr;
    platform::HANDLE FIcmpHandle = platform::INVALID_HANDLE_VALUE;
    platform::ICMP_ECHO_REPLY FReply{};
    std::string FAddress;
    std::string FHostName;
    std::string FHostIP;
    platform::IPAddr FIPAddress = platform::INADDR_NONE_VALUE;
    int FSize = 56;
    int FTimeout = 4000;
    int FTTL = 64;
    int FFlags = 0;
    platform::DWORD FLastError = 0;
    bool FResolved = false;
};
