/*
 * Forwards settings and pings to an owned TICMP, and resolves host names without blocking by way
 * of a hidden window. The window's data slot holds the component's pointer, through which
 * PingWindowProc hands each message to the right object. DnsLookup answers at once for a numeric
 * address; otherwise it starts a look-up that writes to FHostEntry and ends with a message, on
 * which WMDnsLookupDone fills FDnsResult and raises OnDnsLookupDone. FLookupHandle is non-null
 * while a look-up is pending and ties a completion to its request.
 */
#include "icmp/Ping.h"

#include "platform/core/last_error.h"
#include "platform/messages/hidden_window.h"
#include "platform/sockets/winsock.h"

#include <cstring>
#include <mutex>

using namespace platform;

namespace {

LRESULT PingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* component = reinterpret_cast<TPing*>(GetWindowLongA(window, 0));
    if (!component) // messages of the window's creation, before the component is stored
        return DefWindowProcA(window, message, wParam, lParam);
    return component->WndProc(message, wParam, lParam);
}

// One pointer of window data carries the owning component.
WNDCLASSA PingWindowClass{0, PingWindowProc, 0, int(sizeof(LONG_PTR)), nullptr, nullptr,
                          nullptr, nullptr, nullptr, TPing::WindowClassName};

// Components are created on many threads at once: the test for the class and its registration
// happen as one step.
bool ensurePingWindowClass()
{
    static std::mutex registration;
    std::lock_guard lock(registration);
    // The class record is shared by all threads, so it is completed only under the lock.
    PingWindowClass.hInstance = HInstance();
    WNDCLASSA existing;
    // Registering a name twice fails, so a class that is already there counts as success.
    if (GetClassInfoA(HInstance(), TPing::WindowClassName, &existing))
        return true;
    return RegisterClassA(&PingWindowClass) != 0;
}

} // namespace

TPing::TPing() : FIcmp(std::make_unique<TICMP>())
{
    // The handlers capture this. That holds because the component can be neither copied nor moved
    // and owns the object that stores them.
    FIcmp->OnDisplay = [this](TICMP* icmp, const std::string& msg) { IcmpDisplay(icmp, msg); };
    FIcmp->OnEchoRequest = [this](TICMP* icmp) { IcmpEchoRequest(icmp); };
    FIcmp->OnEchoReply = [this](TICMP* icmp, int status) { IcmpEchoReply(icmp, status); };
    // A window that could not be made is no error here: FWindow stays null, and pings work without
    // it.
    FWindow = AllocatePingWindow();
}

TPing::~TPing()
{
    try {
        // Must come first: a pending look-up still writes to FHostEntry and posts to the window.
        // Cancelling raises OnDnsLookupDone, so a handler may be called during destruction.
        CancelDnsLookup();
    } catch (...) {
        // A refused cancel or a throwing handler must not stop the release below; a refused
        // cancel means the look-up has ended and no longer writes to this component.
        FLookupHandle = nullptr;
    }
    if (FWindow)
        DestroyWindow(FWindow);
    FIcmp.reset();
}

HWND TPing::AllocatePingWindow()
{
    if (!ensurePingWindowClass())
        return nullptr;
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, WindowClassName, "", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, HInstance(), nullptr);
    if (window)
        SetWindowLongA(window, 0, reinterpret_cast<LONG_PTR>(this));
    return window;
}

std::string TPing::Address() const { return FIcmp ? FIcmp->Address() : std::string(); }
void TPing::setAddress(const std::string& value) { if (FIcmp) FIcmp->setAddress(value); }
int TPing::Size() const { return FIcmp ? FIcmp->Size() : 0; }
void TPing::setSize(int value) { if (FIcmp) FIcmp->setSize(value); }
int TPing::Timeout() const { return FIcmp ? FIcmp->Timeout() : 0; }
void TPing::setTimeout(int value) { if (FIcmp) FIcmp->setTimeout(value); }
int TPing::TTL() const { return FIcmp ? FIcmp->TTL() : 0; }
void TPing::setTTL(int value) { if (FIcmp) FIcmp->setTTL(value); }
int TPing::Flags() const { return FIcmp ? FIcmp->Flags() : 0; }
void TPing::setFlags(int value) { if (FIcmp) FIcmp->setFlags(value); }

int TPing::Ping() { return FIcmp ? FIcmp->Ping() : 0; }

ICMP_ECHO_REPLY TPing::Reply() const { return FIcmp ? FIcmp->Reply() : ICMP_ECHO_REPLY{}; }

void TPing::DnsLookup(const std::string& hostName)
{
    // A new look-up silently replaces the pending one: unlike CancelDnsLookup, this raises no
    // event for the old one. If its completion is already queued, WMDnsLookupDone drops it because
    // the handle no longer matches.
    if (FLookupHandle) {
        WSACancelAsyncRequest(FLookupHandle);
        FLookupHandle = nullptr;
    }
    FDnsResult.clear();
    const IPAddr numeric = inet_addr(hostName.c_str());
    // A numeric address needs no look-up. The event is raised before DnsLookup returns, so the
    // handler must be set beforehand.
    if (numeric != INADDR_NONE_VALUE) {
        FDnsResult = inet_ntoa(numeric);
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }
    FLookupHandle = WSAAsyncGetHostByName(FWindow, WM_DNS_LOOKUP_DONE, hostName.c_str(), FHostEntry,
                                          HostEntrySize);
    if (!FLookupHandle)
        throw Exception(hostName + ": can't start DNS lookup, error #" + std::to_string(WSAGetLastError()));
}

void TPing::CancelDnsLookup()
{
    if (!FLookupHandle)
        return;
    // A refusal throws with the handle still set, so a completion already queued is still
    // accepted.
    if (WSACancelAsyncRequest(FLookupHandle) != 0)
        throw Exception("WSACancelAsyncRequest failed, error #" + std::to_string(WSAGetLastError()));
    // Cleared before the event, so that the handler may start another look-up.
    FLookupHandle = nullptr;
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, WORD(WSAEINTR));
}

LRESULT TPing::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_DNS_LOOKUP_DONE)
        return DefWindowProcA(FWindow, message, wParam, lParam);
    WMDnsLookupDone(wParam, lParam);
    return 0;
}

void TPing::WMDnsLookupDone(WPARAM wParam, LPARAM lParam)
{
    // The null test matters too: with nothing pending, a message whose wParam is 0 would otherwise
    // match.
    if (reinterpret_cast<HANDLE>(wParam) != FLookupHandle || !FLookupHandle)
        return; // the completion of a look-up that is no longer pending
    FLookupHandle = nullptr;
    // The high word of lParam carries the error: 0x2AF90000 gives 0x2AF9, which is 11001, host not
    // found.
    const WORD error = HIWORD(lParam);
    const auto* entry = reinterpret_cast<const hostent*>(FHostEntry);
    // FDnsResult was emptied when the look-up began, so it stays empty after an error. An entry
    // without addresses also leaves it empty, though the event then reports 0.
    if (error == 0 && entry->h_addr_list && entry->h_addr_list[0]) {
        IPAddr first;
        std::memcpy(&first, entry->h_addr_list[0], sizeof first);
        FDnsResult = inet_ntoa(first);
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

void TPing::IcmpDisplay(TICMP* icmp, const std::string& msg)
{
    // Calling an empty std::function throws, so each relay tests its handler first.
    if (OnDisplay)
        OnDisplay(this, icmp, msg);
}

void TPing::IcmpEchoRequest(TICMP* icmp)
{
    if (OnEchoRequest)
        OnEchoRequest(this, icmp);
}

void TPing::IcmpEchoReply(TICMP* icmp, int status)
{
    if (OnEchoReply)
        OnEchoReply(this, icmp, status);
}
