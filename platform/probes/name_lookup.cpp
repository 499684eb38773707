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
NameStatus ResolveWithin(const std::string& name, int timeoutMs)
{
    const BoundedLookup lookup = LookupWithin(name, timeoutMs);
    if (!lookup.asked)
        return NameStatus::Unknown;
    return lookup.answered ? StatusOfLookup(lookup.error) : NameStatus::NoAnswer;
}

} // namespace platform
