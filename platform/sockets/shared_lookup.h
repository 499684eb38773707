#pragma once
// Host look-ups through the Winsock service that end within a bound and are asked once: each
// runs on a thread of its own, and a look-up of a name whose earlier look-up is still unanswered
// joins that one instead of asking the resolver again. A look-up given up on finishes in the
// background; the next one after its answer asks afresh.

#include "platform/core/win_types.h"
#include "platform/sockets/winsock.h"

#include <string>

namespace platform {

struct BoundedLookup {
    bool asked = false;    // false: no thread could be had to ask on
    bool answered = false; // false: no answer within the time-out
    DWORD error = 0;       // the service's result when answered: 0 or a Winsock look-up error
    HostEntry entry;       // when answered without error
};

BoundedLookup LookupWithin(const std::string& name, int timeoutMs);

} // namespace platform
