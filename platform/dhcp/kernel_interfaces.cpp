/*
 * Asks the kernel about interfaces, using a datagram socket only as a handle for ioctls. One path
 * lists interfaces without loopback; the other maps names to indices, and the command line check
 * asks for its index through the DhcpHost service. Failures show as an empty list or index 0, not
 * as an error.
 */
#include "platform/dhcp/kernel_interfaces.h"

#include "platform/core/unique_fd.h"
#include "platform/dhcp/dhcp_host.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

namespace {

bool isLoopback(int sock, const char* name)
{
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // An interface whose flags cannot be read counts as not loopback and stays listed.
    return ::ioctl(sock, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK);
}

} // namespace

std::vector<KernelInterface> NonLoopbackInterfaces()
{
    std::vector<KernelInterface> out;
    std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex*)> list(::if_nameindex(), ::if_freenameindex);
    const UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!list || !sock.valid())
        return out;
    for (const struct if_nameindex* i = list.get(); i->if_index != 0; ++i)
        if (!isLoopback(sock.get(), i->if_name))
            out.push_back({i->if_index, i->if_name});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

std::vector<unsigned> KernelInterfaceIndices(const std::vector<std::string>& names)
{
    std::vector<unsigned> indices(names.size(), 0);
    const UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.valid())
        return indices;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The name needs room for its terminator, and one with an embedded null would be looked up
        // as the shorter name before it.
        if (name.empty() || name.size() >= IFNAMSIZ || name.find('\0') != std::string::npos)
            continue;
        ifreq request{};
        std::memcpy(request.ifr_name, name.data(), name.size());
        if (::ioctl(sock.get(), SIOCGIFINDEX, &request) == 0)
            indices[i] = static_cast<unsigned>(request.ifr_ifindex);
    }
    return indices;
}

bool UsableOnCommandLine(const std::string& name)
{
    // The order matters: an empty name has index 0, so front() is not called on it.
    return InterfaceIndex(name) != 0 && name.front() != '-';
}

} // namespace platform
