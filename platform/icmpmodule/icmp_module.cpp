// The module's exported entry points. Handles are EchoSocket objects known to this table, so a
// stale or foreign handle is refused instead of followed.

#include "platform/icmpmodule/icmp_api.h"
#include "platform/icmpmodule/icmp6_socket.h"
#include "platform/icmpmodule/icmp_socket.h"
#include "platform/icmpmodule/raw_socket_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

using namespace platform;

namespace {

// Null until NkModuleAttach runs. Atomic, because an echo on one thread may read it while another
// thread attaches.
std::atomic<SetLastErrorProc> hostSetLastError{nullptr};
thread_local DWORD ownLastError = 0;

// The pointer is loaded once, so the value tested is the value called. Until a host function is
// set, the code stays in this thread's own slot.
void setLastError(DWORD code)
{
    if (SetLastErrorProc host = hostSetLastError.load())
        host(code);
    else
        ownLastError = code;
}

// An echo holds its socket: a handle closed on another thread meanwhile frees it only when the
// echo is over. IPv4 and IPv6 handles live apart, so one is never taken for the other.
struct HandleTable {
    // Guards both maps. It is held for lookups and changes, not during an echo, so a long wait on
    // one handle does not hold up the others.
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<nkicmp::EchoSocket>> live;
    std::unordered_map<HANDLE, std::shared_ptr<nkicmp::Echo6Socket>> live6;

    // The shared_ptr is copied under the lock, and the caller's copy keeps the socket alive after
    // IcmpCloseHandle erases the entry. An unknown handle gives null.
    template <class Socket>
    std::shared_ptr<Socket> find(const std::unordered_map<HANDLE, std::shared_ptr<Socket>>& in, HANDLE h)
    {
        std::lock_guard lock(mutex);
        auto it = in.find(h);
        return it == in.end() ? nullptr : it->second;
    }

    template <class Socket>
    HANDLE add(std::unordered_map<HANDLE, std::shared_ptr<Socket>>& to, std::unique_ptr<Socket> socket)
    {
        // The handle is the socket's own address, taken before the move leaves the unique_ptr
        // null. Two live sockets cannot share an address, so the key is free when emplace runs.
        HANDLE h = socket.get();
        std::lock_guard lock(mutex);
        to.emplace(h, std::move(socket));
        return h;
    }
};

// Immortal: workers still waiting in an echo when the program exits return to it, and close
// their handles, after the static destructors have run.
HandleTable& handles()
{
    static auto* table = new HandleTable;
    return *table;
}

// Fills the caller's buffer: the record, then as much echoed data as fits behind it. DataSize
// tells how much came back, so a longer reply than was sent is seen as one.
void writeReply(const nkicmp::EchoResult& result, void* replyBuffer, DWORD replySize)
{
    auto* record = static_cast<ICMP_ECHO_REPLY*>(replyBuffer);
    auto* dataArea = static_cast<std::uint8_t*>(replyBuffer) + sizeof(ICMP_ECHO_REPLY);
    // The caller must have checked that replySize covers the record, or this unsigned subtraction
    // wraps to a huge room. With a 40-byte record, a 56-byte buffer and 32 echoed bytes, room is
    // 16, 16 bytes are copied and DataSize still says 32.
    const std::size_t room = replySize - sizeof(ICMP_ECHO_REPLY);
    const std::size_t copied = std::min(result.data.size(), room);
    // Clears the fields not set below as well, such as Reserved and the options pointer, so
    // nothing of the buffer's earlier content passes for part of the reply.
    std::memset(record, 0, sizeof *record);
    if (copied)
        std::memcpy(dataArea, result.data.data(), copied);
    record->Address = result.received.from;
    record->Status = result.status;
    // Unrelated is the default outcome and stays when no answer was accepted, as after a time-out;
    // the time is then reported as 0.
    record->RoundTripTime = result.received.outcome == nkicmp::Outcome::Unrelated ? 0 : result.roundTripMs;
    // Capped before the cast, since 65536 would otherwise turn into 0.
    record->DataSize = WORD(std::min(result.data.size(), std::size_t(0xFFFF)));
    record->Data = dataArea;
    record->Options.Ttl = result.received.ttl;
    record->Options.Tos = result.received.tos;
}

// The IPv6 record, then the echoed data as far as it fits.
void writeReply6(const nkicmp::Echo6Result& result, void* replyBuffer, DWORD replySize)
{
    auto* record = static_cast<ICMPV6_ECHO_REPLY*>(replyBuffer);
    auto* dataArea = static_cast<std::uint8_t*>(replyBuffer) + sizeof(ICMPV6_ECHO_REPLY);
    // Has the same precondition as writeReply: replySize must be at least the size of the record,
    // or the subtraction wraps.
    const std::size_t copied = std::min(result.data.size(), std::size_t(replySize - sizeof(ICMPV6_ECHO_REPLY)));
    std::memset(record, 0, sizeof *record);
    if (copied)
        std::memcpy(dataArea, result.data.data(), copied);
    const sockaddr_in6& from = result.received.from;
    // Without an answer the address, scope and time keep the zeros from the memset. The address
    // bytes are copied unswapped, so the eight words stay in network order.
    if (result.received.outcome != nkicmp::Outcome::Unrelated) {
        std::memcpy(record->Address.sin6_addr, from.sin6_addr.s6_addr, sizeof record->Address.sin6_addr);
        record->Address.sin6_scope_id = from.sin6_scope_id;
        record->RoundTripTime = result.roundTripMs;
    }
    record->Status = result.status;
    // Depends on the status and not on the outcome, so the MTU is also reported for an echo that
    // was refused before any answer came.
    record->Mtu = result.status == IP_PACKET_TOO_BIG ? result.received.mtu : 0;
}

// Why no socket could be had, as a code the caller can act on.
DWORD ErrorOfOpen(int error)
{
    // Takes the errno of the failed open, so callers must pass it before another call can change
    // it. The result mixes general system errors with IP statuses; both go out through the same
    // last-error slot.
    switch (error) {
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOBUFS: case ENOMEM: return IP_NO_RESOURCES;
    default: return IP_GENERAL_FAILURE;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void NkModuleAttach(SetLastErrorProc setLastErrorProc,
                                                            const int* rawSockets, int rawSocketCount)
{
    hostSetLastError.store(setLastErrorProc);
    // Has to run before the first IcmpCreateFile that needs a raw socket, because OpenIcmpRaw asks
    // this pool whether sockets were handed over before it tries to open one itself.
    nkicmp::RawSocketPool::instance().adopt(rawSockets, rawSocketCount);
}

__attribute__((visibility("default"))) void NkModuleAttachRaw6(const int* raw6Sockets, int raw6SocketCount)
{
    // IPv6 has a pool of its own, as a raw socket is tied to its address family; OpenIcmpRaw picks
    // the pool by family.
    nkicmp::RawSocketPool::instance6().adopt(raw6Sockets, raw6SocketCount);
}

__attribute__((visibility("default"))) HANDLE IcmpCreateFile()
{
    auto socket = nkicmp::EchoSocket::open();
    if (!socket) {
        setLastError(ErrorOfOpen(errno));
        return INVALID_HANDLE_VALUE;
    }
    return handles().add(handles().live, std::move(socket));
}

__attribute__((visibility("default"))) HANDLE Icmp6CreateFile()
{
    auto socket = nkicmp::Echo6Socket::open();
    if (!socket) {
        setLastError(ErrorOfOpen(errno));
        return INVALID_HANDLE_VALUE;
    }
    return handles().add(handles().live6, std::move(socket));
}

__attribute__((visibility("default"))) BOOL IcmpCloseHandle(HANDLE icmpHandle)
{
    auto& t = handles();
    // Erasing drops the table's reference. If no echo holds the socket, its destructor runs right
    // here under the mutex, so it must not call back into this table. Otherwise the thread that
    // finishes the echo destroys it.
    std::lock_guard lock(t.mutex);
    // The IPv6 map is searched only when the IPv4 one had no such handle. Closing a handle twice
    // fails the second time, unless its address has been given to a new socket.
    if (t.live.erase(icmpHandle) == 0 && t.live6.erase(icmpHandle) == 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

__attribute__((visibility("default"))) DWORD IcmpSendEcho(HANDLE icmpHandle, IPAddr destination,
                                                          void* requestData, WORD requestSize,
                                                          IP_OPTION_INFORMATION* requestOptions,
                                                          void* replyBuffer, DWORD replySize,
                                                          DWORD timeoutMs)
{
    const std::shared_ptr<nkicmp::EchoSocket> socket = handles().find(handles().live, icmpHandle);
    // A null data pointer is accepted when the size is 0, which sends a bare ICMP header.
    if (!socket || (requestSize && !requestData)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Protects the size subtraction in writeReply. On these early returns the buffer is left
    // untouched, so only the last error tells what happened.
    if (!replyBuffer || replySize < sizeof(ICMP_ECHO_REPLY)) {
        setLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    // Without options the echo goes out with TTL 128, TOS 0 and fragmentation allowed. A time-out
    // above kLongestWaitMs is cut to that limit.
    nkicmp::EchoRequest request{destination, requestData, requestSize, 128, 0, false,
                                std::min(timeoutMs, nkicmp::kLongestWaitMs)};
    if (requestOptions) {
        // Given options replace all three defaults, zeros included: a zeroed record asks for TTL
        // 0, which Linux refuses, and the echo ends with IP_BAD_OPTION.
        request.ttl = requestOptions->Ttl;
        request.tos = requestOptions->Tos;
        request.dontFragment = (requestOptions->Flags & IP_FLAG_DF) != 0;
    }
    const nkicmp::EchoResult result = socket->echo(request);
    // The record is written for failures too, so its Status matches the last error. A router's
    // error fills in the address but still returns 0, because only an echo reply counts as
    // replied.
    writeReply(result, replyBuffer, replySize);
    setLastError(result.status);
    return result.replied ? 1 : 0;
}

__attribute__((visibility("default"))) DWORD Icmp6SendEcho2(HANDLE icmpHandle, const sockaddr_in6* source,
                                                            const sockaddr_in6* destination, void* requestData,
                                                            WORD requestSize, IP_OPTION_INFORMATION* requestOptions,
                                                            void* replyBuffer, DWORD replySize, DWORD timeoutMs)
{
    const std::shared_ptr<nkicmp::Echo6Socket> socket = handles().find(handles().live6, icmpHandle);
    // The null test comes before the family test that reads through the pointer. The source may be
    // null, but if given it must be an IPv6 address as well.
    if (!socket || !destination || destination->sin6_family != AF_INET6 || (requestSize && !requestData) ||
        (source && source->sin6_family != AF_INET6)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!replyBuffer || replySize < sizeof(ICMPV6_ECHO_REPLY)) {
        setLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    // The destination is copied, while source and data remain the caller's memory and must stay
    // valid until echo returns.
    nkicmp::Echo6Request request{*destination, source, requestData, requestSize, 128, 0, false,
                                 std::min(timeoutMs, nkicmp::kLongestWaitMs)};
    if (requestOptions) {
        request.hopLimit = requestOptions->Ttl;
        request.trafficClass = requestOptions->Tos;
        request.dontFragment = (requestOptions->Flags & IP_FLAG_DF) != 0;
    }
    const nkicmp::Echo6Result result = socket->echo(request);
    writeReply6(result, replyBuffer, replySize);
    setLastError(result.status);
    return result.replied ? 1 : 0;
}

__attribute__((visibility("default"))) DWORD Icmp6ParseReplies(void* replyBuffer, DWORD replySize)
{
    if (!replyBuffer || replySize < sizeof(ICMPV6_ECHO_REPLY)) {
        setLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    ICMPV6_ECHO_REPLY record;
    // Copied out, so the buffer needs no particular alignment. The answer comes from the stored
    // status alone: a record holding IP_REQ_TIMED_OUT gives 0 with that code as the last error.
    std::memcpy(&record, replyBuffer, sizeof record);
    setLastError(record.Status);
    return record.Status == IP_SUCCESS ? 1 : 0;
}

} // extern "C"
