#pragma once
// Texts of the result codes that the platform layer returns, in place of the original system's
// message table. Every code the layer can return has an entry; a code without one gives "".

#include "platform/core/win_types.h"

#include <string>

namespace platform {

// The raw text of a code, as the system's message table holds it (may end in ".").
std::string SysErrorMessage(DWORD code);

// The form that messages quote: at most 255 characters, trailing blanks, line breaks and full
// stops removed; empty when the system has no text.
std::string SystemMessageText(DWORD code);

// That form of any raw text.
std::string QuotedMessage(const std::string& raw);

} // namespace platform
