#pragma once
// Links whose state a test relies on: one that is up, or loopback switched on in a network
// namespace of the test's own. A fresh namespace (as `unshare -n` gives) has loopback down.

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace nk_test {

// The first interface of this network namespace that is administratively up; empty when none is.
inline std::string AnInterfaceThatIsUp()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_name && (a->ifa_flags & IFF_UP))
            return a->ifa_name;
    return {};
}

// For a child process that needs "lo" up wherever the test runs: as root, a network namespace of
// its own with loopback switched on (nothing is sent); without root, the namespace it has.
inline bool LoopbackUpInOwnNamespace()
{
    if (::geteuid() != 0)
        return true;
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    // Any socket carries the interface ioctls; a Unix one opens nothing on the network.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return up;
}

} // namespace nk_test
