/*
 * Converts between UTF-8 bytes and UTF-16 units without losing bytes that are not valid UTF-8.
 * CodePageToWide asks decodeOne for one character at a time and turns each byte it refuses into a
 * lone low surrogate; WideToCodePage turns those back into the same bytes and encodes the rest
 * with appendUtf8.
 */
#include "platform/core/code_page.h"

#include <cstdint>

namespace platform {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when the byte is not valid UTF-8
// (overlong forms and encoded surrogates are not).
std::size_t decodeOne(const std::string& text, std::size_t i, char32_t& cp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t len;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Bytes C0 80 decode to 0, below the minimum 0x80, and are refused as overlong. Encoded
    // surrogates must fail too: ED B2 80 would give U+DC80, which the way back would shrink to the
    // single byte 80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void CodePageToWide(const std::string& text, char16_t* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = decodeOne(text, i, cp);
        if (len == 0) {
            // Byte FF becomes U+DCFF. ASCII always decodes, so only bytes from 80 up get here and
            // the result stays within DC80 to DCFF.
            cp = 0xDC00 + static_cast<unsigned char>(text[i]);
            len = 1;
        }
        const std::size_t units = cp > 0xFFFF ? 2 : 1;
        // One unit stays reserved for the NUL, and a surrogate pair is never split.
        if (n + units > capacity - 1)
            break;
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
            out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
        i += len;
    }
    out[n] = u'\0';
}

std::string WideToCodePage(const char16_t* text, std::size_t maxChars)
{
    std::string out;
    for (std::size_t i = 0; i < maxChars && text[i] != u'\0'; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < maxChars && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Skips the low half, which could otherwise be read again as an escaped byte.
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += '?';
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

} // namespace platform
