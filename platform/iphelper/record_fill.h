#pragma once
// The size protocol shared by the IP helper's table calls, and the writing of address entries.

#include "platform/iphelper/ip_helper.h"

#include <cstdint>
#include <string>

namespace platform {

// A call with no buffer, or one shorter than `needed`, learns the length it needs (111); a call
// with room has `write` fill the buffer (0). A missing length pointer is a caller error (87).
template <class Record, class Write>
DWORD FillSized(Record* buffer, DWORD* length, DWORD needed, Write write)
{
    if (!length)
        return ERROR_INVALID_PARAMETER;
    if (!buffer || *length < needed) {
        *length = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    write(buffer);
    return NO_ERROR;
}

// Copies at most the array's room less its NUL.
template <std::size_t N>
void SetArrayText(char (&array)[N], const std::string& text)
{
    std::size_t n = text.size() < N ? text.size() : N - 1;
    text.copy(array, n);
    array[n] = '\0';
}

std::string DottedAddress(std::uint32_t networkOrder);
std::string DottedMask(int prefixLength);

} // namespace platform
