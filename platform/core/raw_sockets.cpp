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
};

Opened& opened()
{
    static Opened o;
    return o;
}

bool datagramSocketsAllowed()
{
    const UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    return probe.valid();
}

std::vector<UniqueFd> openRawSockets()
{
    std::vector<UniqueFd> sockets;
    const RawCapabilityRaised raised;
    for (std::size_t i = 0; i < kRawSocketsAtStart; ++i) {
        UniqueFd fd(socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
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
    std::vector<UniqueFd> sockets;
    if (!datagramSocketsAllowed())
        sockets = openRawSockets();
    DropRawCapability();
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const std::lock_guard lock(opened().mutex);
    opened().sockets = std::move(sockets);
}

std::vector<int> TakeRawSocketsOpenedAtStart()
{
    const std::lock_guard lock(opened().mutex);
    std::vector<int> fds;
    for (UniqueFd& fd : opened().sockets)
        fds.push_back(fd.release());
    opened().sockets.clear();
    return fds;
}

} // namespace platform
