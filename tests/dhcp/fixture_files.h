#pragma once
// The DHCP tests' fixture files, and system configuration folders that hold nothing.

#include "platform/dhcp/system_dhcp_config.h"

#include <cstdlib>
#include <string>

inline std::string FixturePath(const std::string& name)
{
    const char* source = std::getenv("NK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/dhcp/fixtures/" + name;
}

// System configuration folders that hold nothing, so a test sees only what it sets itself and
// never the machine's own.
inline platform::SystemConfigFolders NoSystemConfig()
{
    platform::SystemConfigFolders f;
    f.ifupdown = f.networkManager = f.dhcpcdConf = f.dhcpcdService = f.networkdService = FixturePath("none");
    f.networkd = {};
    return f;
}
