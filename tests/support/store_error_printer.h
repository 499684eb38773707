#pragma once
// GoogleTest prints a history store error, and a message streams one, as the text a user reads.

#include "history/store_error.h"

#include <ostream>

namespace history {
inline std::ostream& operator<<(std::ostream& out, const StoreError& error)
{
    return out << (error.ok() ? std::string("no error") : ErrorText(error));
}
inline void PrintTo(const StoreError& error, std::ostream* out) { *out << error; }
inline void PrintTo(StoreErrc code, std::ostream* out) { *out << "StoreErrc " << int(code); }
} // namespace history
