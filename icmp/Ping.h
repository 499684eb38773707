#pragma once
// TPing: the ping component. Owns one TICMP, forwards its properties, relays its events with
// itself as Sender, and looks host names up asynchronously through a hidden window of the
// thread that created it (the completion arrives while that thread dispatches messages).

#include "icmp/Icmp.h"
#include "platform/messages/message_types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TPing {
public:
    using TPingDisplay = std::function<void(TPing* sender, TICMP* icmp, const std::string& msg)>;
    using TPingRequest = std::function<void(TPing* sender, TICMP* icmp)>;
    using TPingReply = std::function<void(TPing* sender, TICMP* icmp, int status)>;
    using TDnsLookupDone = std::function<void(TPing* sender, platform::WORD error)>;

    static constexpr platform::UINT WM_DNS_LOOKUP_DONE = platform::WM_USER + 2;
    static constexpr const char* WindowClassName = "VorlPingWindowClass";
    static constexpr int HostEntrySize = 1025;

    // Created without an owner: the creator frees it. Throws TICMPException.
    TPing();
    virtual ~TPing();
    TPing(const TPing&) = delete;
    TPing& operator=(const TPing&) = delete;

    std::string Address() const;
    void setAddress(const std::string& value);
    int Size() const;
    void setSize(int value);
    int Timeout() const;
    void setTimeout(int value);
    int TTL() const;
    void setTTL(int value);
    int Flags() const;
    void setFlags(int value);

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

    virtual int Ping();
    virtual void DnsLookup(const std::string& hostName); // throws platform::Exception
    void CancelDnsLookup();                              // throws platform::Exception
    platform::ICMP_ECHO_REPLY Reply() const;
    const std::string& DnsResult() const { return FDnsResult; }

    // The hidden window, 0 when it could not be made; for tests.
    platform::HWND Window() const { return FWindow; }

    // Message handling of the hidden window.
    platform::LRESULT WndProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

private:
    platform::HWND AllocatePingWindow();
    void WMDnsLookupDone(platform::WPARAM wParam, platform::LPARAM lParam);
    void IcmpDisplay(TICMP* icmp, const std::string& msg);
    void IcmpEchoRequest(TICMP* icmp);
    void IcmpEchoReply(TICMP* icmp, int status);

    std::unique_ptr<TICMP> FIcmp;
    platform::HWND FWindow = nullptr;
    alignas(alignof(std::max_align_t)) char FHostEntry[HostEntrySize] = {};
    platform::HANDLE FLookupHandle = nullptr;
    std::string FDnsResult;
};
