#pragma once
// NetworkManager's own connectivity check, where it runs in this network namespace: its process
// found as the DHCP code finds it, its bus name's owner checked against that process.

#include "platform/probes/network_probes.h"

namespace platform {

ConnectivityAnswer NetworkManagerConnectivity(int timeoutMs);

} // namespace platform
