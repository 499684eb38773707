#include "platform/dhcp/kernel_interfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

bool isLoopback(int sock, const char* name)
{
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return ::ioctl(sock, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK);
}

} // namespace

std::vector<KernelInterface> NonLoopbackInterfaces()
{
    std::vector<KernelInterface> out;
    std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex*)> list(::if_nameindex(), ::if_freenameindex);
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!list || sock < 0) {
        if (sock >= 0)
            ::close(sock);
        return out;
    }
    for (const struct if_nameindex* i = list.get(); i->if_index != 0; ++i)
        if (!isLoopback(sock, i->if_name))
            out.push_back({i->if_index, i->if_name});
    ::close(sock);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

unsigned KernelInterfaceIndex(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('\0') != std::string::npos)
        return 0;
    return ::if_nametoindex(name.c_str());
}

bool UsableOnCommandLine(const std::string& name)
{
    return KernelInterfaceIndex(name) != 0 && name.front() != '-';
}

} // namespace platform
