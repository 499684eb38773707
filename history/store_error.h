#pragma once
// The history store's errors as values: what went wrong and the facts it is told by. Words are
// made only where a message is shown or printed, by the texts below.

#include <string>
#include <utility>
#include <variant>

namespace history {

enum class StoreErrc {
    None,
    NoPath,              // neither XDG_STATE_HOME nor HOME gives an absolute folder
    FolderRefused,       // the walk to the user's folder refused it (reason)
    Link,                // the folder or the file is a link
    FolderUnreadable,    // (errnum)
    FolderNotTheUsers,   // the folder belongs to someone else
    FolderOpenToOthers,  // others may write the folder
    CannotOpen,          // the file (errnum) or SQLite's connection to it (reason)
    CannotRead,          // the file (errnum) or its version (reason)
    NotRegularFile,
    FileNotTheUsers,     // the file belongs to someone else
    CannotMakePrivate,   // (errnum)
    CannotActAsOwner,    // root could not take the folder owner's identity (errnum)
    CannotOpenStore,     // SQLite could not set the store up (reason)
    NoWriteAheadLog,     // reason: the journal mode SQLite gave instead
    CannotConfigure,     // (reason)
    Damaged,             // a store opened to read is not a database (reason)
    NewerSchema,         // written by a newer version (schema)
    CannotReadStore,     // its version could not be read (reason)
    CannotPrepare,       // the tables or statements could not be made (reason)
    CannotWrite,         // a pass was not written (reason)
    CannotApplyRetention,
    CannotReadPasses,
    CannotReadChart,
    BadBucket,           // a chart bucket of no length was asked for
};

struct StoreError {
    StoreError() = default;
    StoreError(StoreErrc what, std::string about = {}, int systemError = 0, std::string why = {}, int version = 0)
        : code(what), path(std::move(about)), errnum(systemError), reason(std::move(why)), schema(version)
    {
    }

    StoreErrc code = StoreErrc::None;
    std::string path;   // the file or folder concerned, where there is one
    int errnum = 0;     // the system's error number of a file-system failure
    std::string reason; // SQLite's own message, the folder walk's, or the journal mode found
    int schema = 0;     // the version found, for NewerSchema

    bool ok() const { return code == StoreErrc::None; }
    bool operator==(const StoreError&) const = default;
};

// A damaged store set aside at opening: why it was, and where it is kept.
struct SetAside {
    StoreError damage;
    std::string keptAs;
    bool operator==(const SetAside&) const = default;
};

// What a recorder says once: recording stopped for this error, or a damaged store was set aside
// and a new one begun.
using RecorderNotice = std::variant<StoreError, SetAside>;

// "history: ..." as the user reads it; empty for no error.
std::string ErrorText(const StoreError& error);
std::string SetAsideText(const SetAside& setAside);
std::string NoticeText(const RecorderNotice& notice);

} // namespace history
