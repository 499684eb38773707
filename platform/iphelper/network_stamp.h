#pragma once
// A stamp of the kernel's network state that the configuration snapshot shows: links (up, carrier),
// IPv4 addresses and default routes. Two stamps differ when any of them changed between, so a
// test can tell that the facts it would judge by are out of date.

#include <optional>
#include <string>

namespace platform {

// None when the kernel could not be asked.
std::optional<std::string> NetworkStamp();

} // namespace platform
