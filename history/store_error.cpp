/*
 * Turns the history store's error values into the sentences a user reads. An error's cause is
 * worked out once from its reason or system error number, then joined to its path or schema
 * version according to its code. The texts for a set-aside store and for a recorder's notice are
 * built on top of that one, so the "history: " prefix comes from a single place and callers add
 * only an ending.
 */
#include "history/store_error.h"

#include <cstring>

namespace history {
namespace {

// The system's or SQLite's own words for the cause.
std::string detail(const StoreError& e)
{
    // A written reason wins over the error number. With neither, the result is empty, because
    // strerror(0) would put a misleading success text after the colon.
    return e.reason.empty() && e.errnum ? std::strerror(e.errnum) : e.reason;
}

} // namespace

std::string ErrorText(const StoreError& e)
{
    const std::string& path = e.path;
    const std::string why = detail(e);
    // There is no default case, so a compiler can warn when a new code has no text. The return
    // after the switch serves only values outside the enumeration.
    switch (e.code) {
    case StoreErrc::None: return {};
    case StoreErrc::NoPath: return "history: no absolute path for the store (set XDG_STATE_HOME or HOME)";
    case StoreErrc::FolderRefused: return "history: " + why;
    case StoreErrc::Link: return "history: " + path + " is a link; refused";
    case StoreErrc::FolderUnreadable: return "history: cannot read the folder " + path + ": " + why;
    case StoreErrc::FolderNotTheUsers: return "history: the folder " + path + " belongs to someone else";
    case StoreErrc::FolderOpenToOthers: return "history: others may write the folder " + path;
    case StoreErrc::CannotOpen: return "history: cannot open " + path + ": " + why;
    case StoreErrc::CannotRead: return "history: cannot read " + path + ": " + why;
    case StoreErrc::NotRegularFile: return "history: " + path + " is not a regular file";
    case StoreErrc::FileNotTheUsers: return "history: " + path + " belongs to someone else";
    case StoreErrc::CannotMakePrivate: return "history: cannot make private " + path + ": " + why;
    case StoreErrc::CannotActAsOwner: return "history: cannot act as the owner of " + path + ": " + why;
    case StoreErrc::CannotOpenStore: return "history: cannot open the store: " + why;
    case StoreErrc::NoWriteAheadLog:
        return "history: the store cannot use a write-ahead log (journal mode " + why + ")";
    case StoreErrc::CannotConfigure: return "history: " + why;
    case StoreErrc::Damaged:
        return "history: " + path + " is damaged: " + why + "; the next recorded pass sets it aside";
    case StoreErrc::NewerSchema:
        return "history: the store was written by a newer Netkestrel (schema " + std::to_string(e.schema) + ")";
    case StoreErrc::CannotReadStore: return "history: cannot read the store: " + why;
    case StoreErrc::CannotPrepare: return "history: cannot prepare the store: " + why;
    case StoreErrc::CannotWrite: return "history: cannot write a pass: " + why;
    case StoreErrc::CannotApplyRetention: return "history: cannot apply retention: " + why;
    case StoreErrc::CannotReadPasses: return "history: cannot read the passes: " + why;
    case StoreErrc::CannotReadChart: return "history: cannot read the chart: " + why;
    case StoreErrc::BadBucket: return "history: a chart bucket must be longer than zero";
    }
    return "history: " + why;
}

std::string SetAsideText(const SetAside& s)
{
    // The damage text already carries the prefix, so only the ending is added.
    return ErrorText(s.damage) + "; it is kept as " + s.keptAs + " and a new history begins";
}

std::string NoticeText(const RecorderNotice& notice)
{
    // When get_if gives null, the notice holds the other alternative, which std::get then takes. A
    // StoreError of None would leave just the ending, since its own text is empty.
    if (const auto* stopped = std::get_if<StoreError>(&notice))
        return ErrorText(*stopped) + "; passes are not recorded";
    return SetAsideText(std::get<SetAside>(notice));
}

} // namespace history
