#pragma once
// Texts out of the platform's records: fixed arrays copied up to their first NUL and never past
// their length, trimming of blanks and control characters, and the address chains.

#include "platform/iphelper/ip_helper.h"

#include <cstddef>
#include <string>
#include <vector>

namespace conrecord {

std::string ArrayText(const char* array, std::size_t length);

template <std::size_t N>
std::string ArrayText(const char (&array)[N]) { return ArrayText(array, N); }

// Drops leading and trailing characters up to and including the space (blanks, controls).
std::string Trimmed(const std::string& text);

// The embedded entry first, then along Next until it is empty.
std::vector<std::string> ChainAddresses(const platform::IP_ADDR_STRING& first);
std::vector<std::string> ChainMasks(const platform::IP_ADDR_STRING& first);

} // namespace conrecord
