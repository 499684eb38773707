#pragma once
// The store's folder and file, made safe before SQLite opens them: the folders it creates are the
// owner's alone (0700), the file is a regular file of the user's (0600), and neither is a link.

#include <string>

namespace history {

// Creates what is missing; the reason it cannot, empty on success.
std::string PrepareStoreFile(const std::string& path);

} // namespace history
