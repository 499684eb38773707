#include "platform/probes/dns_probe.h"

#include "platform/sockets/shared_lookup.h"
#include "platform/sockets/winsock.h"

namespace platform {

namespace {

NameStatus StatusOfLookup(DWORD error)
{
    switch (error) {
    case 0: return NameStatus::Resolves;
    case WSAHOST_NOT_FOUND: // NXDOMAIN
    case WSANO_DATA: return NameStatus::NoSuchName;
    default: return NameStatus::NoAnswer;
    }
}

} // namespace

// Shares the pass's look-ups: a name the pass is still waiting for is not asked again.
NameAnswer ResolveWithin(const std::string& name, int timeoutMs)
{
    const BoundedLookup lookup = LookupWithin(name, timeoutMs);
    if (!lookup.asked)
        return {};
    if (!lookup.answered)
        return {NameStatus::NoAnswer, 0};
    const bool found = lookup.error == 0 && !lookup.entry.addresses.empty();
    return {StatusOfLookup(lookup.error), found ? lookup.entry.addresses.front() : 0};
}

} // namespace platform
