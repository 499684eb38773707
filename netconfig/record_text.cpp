/*
 * Copies text out of fixed arrays and linked address records into owned strings; both chain
 * functions share one walk that differs only in the field it reads.
 */
#include "netconfig/record_text.h"

#include <cstring>

namespace conrecord {

std::string ArrayText(const char* array, std::size_t length)
{
    return std::string(array, ::strnlen(array, length));
}

std::string Trimmed(const std::string& text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would be trimmed as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    // Stopping at first makes an all-blank text come out empty.
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

namespace {
template <class Field>
std::vector<std::string> walk(const platform::IP_ADDR_STRING& first, Field field)
{
    std::vector<std::string> texts;
    for (const platform::IP_ADDR_STRING* entry = &first; entry; entry = entry->Next)
        texts.push_back(ArrayText((entry->*field).String));
    return texts;
}
} // namespace

std::vector<std::string> ChainAddresses(const platform::IP_ADDR_STRING& first)
{
    return walk(first, &platform::IP_ADDR_STRING::IpAddress);
}

std::vector<std::string> ChainMasks(const platform::IP_ADDR_STRING& first)
{
    return walk(first, &platform::IP_ADDR_STRING::IpMask);
}

} // namespace conrecord
