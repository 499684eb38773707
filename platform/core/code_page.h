#pragma once
// The program's 8-bit text is UTF-8 (the system code page here). Interface names are bytes to
// the kernel, so the conversion to and from the wide names of the interface table keeps bytes that
// are not UTF-8 as lone low surrogates (U+DC80 to U+DCFF): every name survives the round trip.

#include <cstddef>
#include <string>

namespace platform {

// Writes at most capacity - 1 wide characters and a NUL; a character that would not fit whole is
// left out.
void CodePageToWide(const std::string& text, char16_t* out, std::size_t capacity);

// Reads up to the first NUL, at most maxChars wide characters.
std::string WideToCodePage(const char16_t* text, std::size_t maxChars);

} // namespace platform
