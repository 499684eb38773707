#include "platform/probes/network_probes.h"

#include <linux/if.h>
#include <linux/neighbour.h>

namespace platform {

// Off: switched off (IFF_UP clear), whatever the carrier says. Down: no carrier (IFF_LOWER_UP
// clear: cable out, Wi-Fi not associated) or an operational state that carries no traffic.
LinkStatus LinkStatusOf(const std::vector<RtnlLink>& links, const std::string& interfaceName)
{
    for (const RtnlLink& link : links) {
        if (link.name != interfaceName)
            continue;
        if (!(link.flags & IFF_UP))
            return LinkStatus::Off;
        const bool carrier = link.flags & IFF_LOWER_UP;
        const bool operDown = link.operState == IF_OPER_DOWN || link.operState == IF_OPER_LOWERLAYERDOWN ||
                              link.operState == IF_OPER_NOTPRESENT || link.operState == IF_OPER_DORMANT;
        return carrier && !operDown ? LinkStatus::Up : LinkStatus::Down;
    }
    return LinkStatus::Unknown;
}

namespace {

std::optional<int> ConfirmedAgo(const RtnlNeighbour& entry)
{
    return entry.confirmedAgoMs >= 0 ? std::optional<int>(entry.confirmedAgoMs) : std::nullopt;
}

} // namespace

// Any state that holds a hardware address counts, a stale one too: the address answered ARP.
NeighbourEntry NeighbourEntryOf(const std::vector<RtnlNeighbour>& neighbours, IPAddr address)
{
    constexpr unsigned resolved = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;
    for (const RtnlNeighbour& entry : neighbours)
        if (entry.address == address && entry.hasHardware && (entry.state & resolved))
            return {NeighbourStatus::Resolved, ConfirmedAgo(entry)};
    return {NeighbourStatus::Unresolved, std::nullopt};
}

} // namespace platform
