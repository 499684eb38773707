/*
 * Finds the NetworkManager process, asks it for its connectivity over the system bus and
 * repackages the reply; without a process or a reply, the default answer comes back with asked
 * false.
 */
#include "platform/probes/network_manager_connectivity.h"

#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/network_manager_bus.h"
#include "platform/processes/process_table.h"

namespace platform {

ConnectivityAnswer NetworkManagerConnectivity(int timeoutMs)
{
    const std::vector<ProcessInfo> found = ProcessTable::real().sameNetworkNamespace({"NetworkManager"});
    if (found.empty())
        return {};
    const DhcpSettings settings; // the system bus and root as the name's owner, never the environment's
    const NetworkManagerConnectivityState said = AskNetworkManagerConnectivity(
        {settings.systemBus, settings.systemServiceUid, found.front().pid}, std::chrono::milliseconds(timeoutMs));
    if (!said.asked)
        return {};
    // The state's number is cast unchanged, so 4 becomes Full.
    return {true, said.checks(), Connectivity(said.state), said.checkUri};
}

} // namespace platform
