#pragma once
// The program's own runtime folder: where control commands keep the files that a DHCP client
// started without its own would otherwise take from the machine's defaults.

#include <string>

namespace platform {

// `configured` when given, else /run/netkestrel for root and $XDG_RUNTIME_DIR/netkestrel for
// others; created 0700 when missing. Empty when the folder is not ours alone (owned by another
// user, open to others, a symlink) or cannot be made.
std::string PrivateRuntimeFolder(const std::string& configured);
// Where that folder is, whether or not it exists; empty when there is none.
std::string RuntimeFolderPath(const std::string& configured);

// A name part that tells this network namespace from others: private files of namespaces that
// share the runtime folder never meet.
std::string NetworkNamespaceTag();

} // namespace platform
