#pragma once
// Why this process may not release or renew through a client, and what would let it, in words
// that name the client: the tool-tips of disabled actions and the dialogs of refused ones.

#include "platform/core/win_types.h"

#include <string>

namespace platform {

// The cause of a refusal with `code` by `client` ("dhclient", "NetworkManager", ...; empty when
// unknown): the system's text where nothing more precise is known.
std::string DhcpControlReason(const std::string& client, DWORD code);

// What would allow it, or empty when nothing the user can change would.
std::string DhcpControlRemedy(const std::string& client, DWORD code);

} // namespace platform
