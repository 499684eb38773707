#pragma once
// ICMP sockets that a test opens itself, for either family. The module keeps CAP_NET_RAW out of
// the effective set after its first socket, so these raise it as the module does.

#include "platform/core/raw_capability.h"
#include "platform/core/raw_sockets.h"

#include <sys/socket.h>
#include <unistd.h>

namespace nk_test {

inline int OpenIcmp(int family, int type)
{
    const platform::RawCapabilityRaised raised;
    return socket(family, type, platform::IcmpProtocolOf(family));
}

inline bool CanOpenIcmp(int family, int type)
{
    const int fd = OpenIcmp(family, type);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

} // namespace nk_test
