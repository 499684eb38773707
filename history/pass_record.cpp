/*
 * Maps the stored enums to the fixed words of the exported record.
 */
#include "history/pass_record.h"

namespace history {

const char* KindName(PassKind kind)
{
    switch (kind) {
    case PassKind::Manual: return "manual";
    case PassKind::Automatic: return "automatic";
    case PassKind::Check: return "check";
    }
    // Reached only by a number outside the enum; without a default label, compilers can warn about
    // an unhandled new value.
    return "manual";
}

const char* CellStateName(CellState state)
{
    switch (state) {
    case CellState::Replied: return "replied";
    case CellState::Failed: return "failed";
    case CellState::NotApplicable: return "not-applicable";
    case CellState::Waiting: return "waiting";
    }
    return "waiting";
}

} // namespace history
