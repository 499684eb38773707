/*
 * Knocks on several TCP ports at once and reports the first answer, be it a connection or a reset.
 * KnockPorts starts a non-blocking connect for each port, then polls the pending ones until the
 * deadline and lets finish read how a woken one ended. Errors from connect and from the socket go
 * through the same mapping to a state. A socket stays open only while its handshake is pending.
 */
#include "platform/probes/tcp_handshake.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

Handshake StateOfError(int error)
{
    switch (error) {
    case 0: return Handshake::Connected;
    case ECONNREFUSED: return Handshake::Reset;
    // EINPROGRESS is the usual result of a non-blocking connect, and an interrupted connect also
    // carries on in the background, so both are waited for.
    case EINPROGRESS:
    case EINTR: return Handshake::Pending;
    default: return Handshake::Failed; // EHOSTUNREACH, ENETUNREACH, a blackhole's EINVAL ...
    }
}

// Closing with a zero linger sends a reset instead of a FIN and leaves no socket behind.
void CloseAtOnce(UniqueFd& fd)
{
    const linger abort{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd.reset();
}

} // namespace

TcpHandshake TcpHandshake::start(IPAddr address, std::uint16_t port)
{
    TcpHandshake handshake;
    handshake.startedAt = std::chrono::steady_clock::now();
    handshake.fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!handshake.fd.valid())
        return handshake;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const int result = ::connect(handshake.fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // errno means something only after a failed call, so success is passed on as 0.
    handshake.state = StateOfError(result == 0 ? 0 : errno);
    if (handshake.state != Handshake::Pending)
        CloseAtOnce(handshake.fd);
    return handshake;
}

TcpHandshake::~TcpHandshake()
{
    if (fd.valid())
        CloseAtOnce(fd);
}

Handshake TcpHandshake::finish()
{
    int error = 0;
    socklen_t length = sizeof error;
    // A handshake still under way also reads as 0 here, which would pass for Connected, so poll
    // must have reported the socket first. Reading SO_ERROR clears it.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    state = StateOfError(error);
    if (state == Handshake::Pending) // woken early: keep waiting
        return state;
    CloseAtOnce(fd);
    return state;
}

int MillisecondsSince(std::chrono::steady_clock::time_point from)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so 0.4 ms left gives 1 and the wait does not end before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
}

} // namespace platform

namespace platform {

Knock KnockPorts(IPAddr address, const std::vector<std::uint16_t>& ports, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<TcpHandshake> handshakes;
    handshakes.reserve(ports.size());
    for (const std::uint16_t port : ports) {
        handshakes.push_back(TcpHandshake::start(address, port));
        const Handshake state = handshakes.back().state;
        // An immediate answer returns before the remaining ports are tried; the handshakes already
        // started are closed as the vector goes.
        if (state == Handshake::Connected || state == Handshake::Reset)
            return {KnockStatus::Answers, port, MillisecondsSince(handshakes.back().startedAt), state == Handshake::Reset};
    }
    std::vector<pollfd> waits(handshakes.size());
    for (;;) {
        bool pending = false;
        for (std::size_t i = 0; i < handshakes.size(); ++i) {
            const bool open = handshakes[i].state == Handshake::Pending;
            // poll ignores a negative descriptor and reports no events for it, so ended handshakes
            // keep their slot and index i fits waits, handshakes and ports alike.
            waits[i] = {open ? handshakes[i].fd.get() : -1, POLLOUT, 0};
            pending = pending || open;
        }
        const int remaining = MillisecondsUntil(deadline);
        // When every handshake has failed, or the port list is empty, silence is reported without
        // sitting out the time.
        if (!pending || remaining == 0)
            break;
        const int ready = ::poll(waits.data(), waits.size(), remaining);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        for (std::size_t i = 0; i < handshakes.size(); ++i) {
            if (!waits[i].revents)
                continue;
            // If several sockets wake together, the port earliest in the list wins. A failed one
            // drops out in the next round.
            const Handshake state = handshakes[i].finish();
            if (state == Handshake::Connected || state == Handshake::Reset)
                return {KnockStatus::Answers, ports[i], MillisecondsSince(handshakes[i].startedAt),
                        state == Handshake::Reset};
        }
    }
    return {KnockStatus::Silent};
}

} // namespace platform
