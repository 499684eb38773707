#include "pingtest/PingThread.h"

#include "icmp/Ping.h"
#include "pingtest/ping_state.h"
#include "platform/messages/thread_queue.h"
#include "platform/sockets/shared_lookup.h"
#include "platform/sockets/winsock.h"

#include <unistd.h>

TPingThread::TPingThread() : platform::TThread(true) {}

// The component is freed at the end of the body, on the worker; this only covers a worker
// deleted before it ran.
TPingThread::~TPingThread() = default;

void TPingThread::Execute()
{
    if (!createPing())
        return;
    FPing->OnEchoReply = [this](TPing* s, TICMP* i, int status) { PingEchoReply(s, i, status); };
    FPing->OnDisplay = [this](TPing* s, TICMP* i, const std::string& msg) { PingDisplay(s, i, msg); };
    FPing->setAddress(ResolveHost(FHost, FPingTimeout));
    FPing->setSize(FPingSize);
    FPing->setTimeout(FPingTimeout);
    FPing->setTTL(FPingTTL);
    if (!FPing->Address().empty()) {
        FPing->Ping();
    } else {
        FResultText = "Could Not Resolve";
        FResultState = psFailed;
        Terminate();
    }
    runMessageLoop();
    FPing.reset();
}

namespace {

std::string programPath()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "netkestrel";
}

// The line added under a failed cell's text: what the error code says the user can do about it.
// Empty where there is nothing to add.
std::string icmpFailureHint(platform::DWORD code)
{
    switch (code) {
    case platform::ERROR_ACCESS_DENIED:
        return "\r\nThis user may not send pings. As root, allow them for all users with\r\n"
               "  sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\r\n"
               "or give the program the raw-socket capability:\r\n"
               "  setcap cap_net_raw+ep " + programPath();
    case platform::ERROR_TOO_MANY_OPEN_FILES:
        return "\r\nThe program is out of file descriptors (too many open files).";
    case platform::IP_NO_RESOURCES:
    case platform::ERROR_NOT_ENOUGH_MEMORY:
        return "\r\nThe system is out of socket buffers or memory.";
    case platform::IP_DEST_NET_UNREACHABLE:
    case platform::IP_DEST_HOST_UNREACHABLE:
        return "\r\nThis computer has no route to the host.";
    case platform::IP_BAD_DESTINATION:
        return "\r\nThe system does not let pings go to this address (a broadcast address or a firewall rule).";
    default:
        return {};
    }
}

// An echo that never left this computer: nobody reported it, so no address, and it did not
// simply time out. Its status is the local reason.
std::string sendFailureHint(const platform::ICMP_ECHO_REPLY& reply)
{
    if (reply.Address != 0 || reply.Status == platform::IP_REQ_TIMED_OUT)
        return {};
    return icmpFailureHint(reply.Status);
}

} // namespace

// Without a usable ICMP engine the cell fails with the engine's own explanation; handing back
// "waiting" instead would make the pass restart the cell forever.
bool TPingThread::createPing()
{
    try {
        FPing = std::make_unique<TPing>();
        return true;
    } catch (const TICMPException& e) {
        FResultText = e.message() + icmpFailureHint(e.ErrorCode());
        FResultState = psFailed;
        Terminate();
        return false;
    }
}

void TPingThread::runMessageLoop()
{
    platform::MSG msg{};
    while (!Terminated()) {
        if (!platform::GetMessage(&msg, nullptr, 0, 0))
            Terminate(); // WM_QUIT
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
    }
}

std::string TPingThread::ResolveHost(const std::string& host, int timeoutMs)
{
    // An address needs no resolver, and no time-out, however short, may fail it.
    if (const platform::IPAddr address = platform::inet_addr(host.c_str()); address != platform::INADDR_NONE_VALUE)
        return platform::inet_ntoa(address);
    platform::WSADATA data{};
    platform::WSAStartup(platform::MAKEWORD(1, 1), &data);
    std::string result;
    const platform::BoundedLookup lookup = platform::LookupWithin(host, timeoutMs);
    if (lookup.answered && lookup.error == 0 && !lookup.entry.addresses.empty())
        result = platform::inet_ntoa(lookup.entry.addresses.front());
    platform::WSACleanup();
    return result;
}

void TPingThread::PingEchoReply(TPing* Sender, TICMP*, int Status)
{
    if (Status == 0) {
        FResultText = "Cannot Ping Host" + sendFailureHint(Sender->Reply());
        FResultState = psFailed;
        FReplyMs.reset();
    } else {
        const platform::ICMP_ECHO_REPLY reply = Sender->Reply();
        FReplyMs = reply.RoundTripTime;
        const std::string from = platform::inet_ntoa(reply.Address);
        const std::string time = std::to_string(reply.RoundTripTime);
        if (from != Sender->Address()) {
            FResultText = from + " Replied  in " + time + " msecs\r\n*** Not Expected IP Address";
            FResultState = psFailed;
        } else if (reply.DataSize != Sender->Size()) {
            FResultText = "Replied with " + std::to_string(reply.DataSize) + " bytes in " + time
                        + " msecs\r\n*** Not Expected Size";
            FResultState = psFailed;
        } else {
            FResultText = "Replied in " + time + " msecs";
            FResultState = psReplied;
        }
    }
    Terminate();
}

void TPingThread::PingDisplay(TPing*, TICMP*, const std::string& Msg)
{
    FResultText = Msg;
    FResultState = psFailed;
    FReplyMs.reset();
    Terminate();
}
