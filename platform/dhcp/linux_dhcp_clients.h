#pragma once
// The real DhcpClients: finds which supported client manages an interface of our namespace and
// drives it. Tests build one with short bounds over fake process and command services.

#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/dhcp_client.h"

#include <memory>

namespace platform {

std::unique_ptr<DhcpClients> MakeLinuxDhcpClients(const DhcpSettings& settings);

} // namespace platform
