#pragma once
// The store's folder and file, made safe before SQLite opens them: the folders it creates are the
// owner's alone (0700), the file is a regular file of the user's (0600), and neither is a link.
// Root (sudo -E) handles a store under another user's folder as that user, through a walk that
// follows no link (platform/files/user_folder.h): what it makes is theirs from the start.

#include "history/store_error.h"
#include "platform/files/user_folder.h"

#include <optional>
#include <string>

namespace history {

struct StoreFile {
    StoreError error;                            // none when it can be used
    bool missing = false;                        // to read: there is no store yet
    std::optional<platform::FolderOwner> owner = {}; // whom the thread acts as while handling it
};

// To write: creates what is missing.
StoreFile PrepareStoreFile(const std::string& path);
// To read: creates nothing; a store that is missing, or in a folder that is, is no error.
StoreFile FindStoreFile(const std::string& path);

} // namespace history
