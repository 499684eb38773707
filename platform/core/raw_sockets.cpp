/*
 * Fills one process-wide list of raw ICMP sockets per address family at startup, gives up the
 * capability that opening them needed, and later hands the descriptors out once. A family is
 * skipped when a probe shows that a datagram socket works for it. The mutex guards the lists when
 * they are stored and when they are taken.
 */
#include "platform/core/raw_sockets.h"

#include "platform/core/raw_capability.h"
#include "platform/core/unique_fd.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

struct Opened {
    std::mutex mutex;
    std::vector<UniqueFd> sockets;
    std::vector<UniqueFd> sockets6;
};

Opened& opened()
{
    static Opened o;
    return o;
}

bool datagramSocketsAllowed(int family)
{
    const UniqueFd probe(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IcmpProtocolOf(family)));
    return probe.valid();
}

// None where datagram sockets of the family can be had; none either where the family is absent
// (IPv6 switched off), since the first socket then fails.
std::vector<UniqueFd> openRawSockets(int family)
{
    std::vector<UniqueFd> sockets;
    if (datagramSocketsAllowed(family))
        return sockets;
    // Lives until the function returns, so the bit stays effective for the whole loop.
    const RawCapabilityRaised raised;
    for (std::size_t i = 0; i < kRawSocketsAtStart; ++i) {
        UniqueFd fd(socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IcmpProtocolOf(family)));
        // A failure ends the loop but keeps the sockets already opened.
        if (!fd.valid())
            break;
        SilenceRawSocket(fd.get());
        sockets.push_back(std::move(fd));
    }
    return sockets;
}

} // namespace

void OpenRawSocketsThenDropCapability()
{
    if (geteuid() == 0 || !HasPermittedCapability(CAP_NET_RAW))
        return;
    // Both families must be opened before the drop, which takes away the right to open more.
    std::vector<UniqueFd> sockets = openRawSockets(AF_INET);
    std::vector<UniqueFd> sockets6 = openRawSockets(AF_INET6);
    DropRawCapability();
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const std::lock_guard lock(opened().mutex);
    opened().sockets = std::move(sockets);
    opened().sockets6 = std::move(sockets6);
}

namespace {

// release() gives up ownership, so clearing the list closes nothing and a second call returns an
// empty vector.
std::vector<int> take(std::vector<UniqueFd> Opened::*sockets)
{
    const std::lock_guard lock(opened().mutex);
    std::vector<int> fds;
    for (UniqueFd& fd : opened().*sockets)
        fds.push_back(fd.release());
    (opened().*sockets).clear();
    return fds;
}

} // namespace

std::vector<int> TakeRawSocketsOpenedAtStart() { return take(&Opened::sockets); }

std::vector<int> TakeRaw6SocketsOpenedAtStart() { return take(&Opened::sockets6); }

} // namespace platform
