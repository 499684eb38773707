/*
 * Turns a hive into REGEDIT4 text that the parser reads back to the same values. FormatHiveText
 * walks the keys in the hive's order and hands each value to appendValue, which picks the data
 * form from the type and the bytes. Everything is appended to one string, so a value's column is
 * measured from where its line began.
 */
#include "platform/registry/hive_text.h"

#include <cstdio>

namespace platform {
namespace {

constexpr std::size_t kHexLineWidth = 76;

// Finds the bytes parseQuoted refuses. The loop reads unsigned char because a signed one would put
// UTF-8 bytes from 0x80 up below 0x20 and send such text to hex.
bool needsBytes(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

void appendQuoted(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Breaks after the comma that brings the column to the width or past it. For "Blob"=hex: the
// column starts at 11 and each byte with its comma adds 3, so the first line breaks after 22 bytes
// (11 + 66 = 77) and a continuation, starting at 2, after 25. The last byte gets neither comma nor
// break.
void appendHexList(std::string& out, std::string_view prefix, std::string_view bytes, std::size_t column)
{
    out += prefix;
    column += prefix.size();
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        column += 2;
        if (i + 1 == bytes.size())
            break;
        out.push_back(',');
        ++column;
        if (column >= kHexLineWidth) {
            out += "\\\n  ";
            column = 2;
        }
    }
}

void appendValue(std::string& out, const std::string& name, const RegValue& v)
{
    const std::size_t start = out.size();
    if (name.empty())
        out.push_back('@');
    else
        appendQuoted(out, name);
    out.push_back('=');
    const std::size_t column = out.size() - start;
    if (v.type == REG_SZ && !needsBytes(v.data)) {
        appendQuoted(out, v.data);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = 0;
        // Joins the bytes from the last, most significant one down: 2a 00 00 00 gives
        // dword:0000002a.
        for (int i = 3; i >= 0; --i)
            d = (d << 8) | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else if (v.type == REG_BINARY) {
        appendHexList(out, "hex:", v.data, column);
    } else {
        // A REG_DWORD whose data is not four bytes long also comes here, as hex(4), and so keeps
        // its exact bytes.
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
        std::string bytes = v.data;
        if (v.isText())
            bytes.push_back('\0');
        appendHexList(out, prefix, bytes, column);
    }
    out.push_back('\n');
}

} // namespace

std::string FormatHiveText(const Hive& hive)
{
    std::string out = "REGEDIT4\n";
    for (const HiveKey& key : hive.keys()) {
        if (!key.listed)
            continue; // the reader creates it again with the first key below it
        out += "\n[";
        out += kCurrentUserRoot;
        if (key.pathSize != 0) {
            out.push_back('\\');
            out += hive.pathOf(key);
        }
        out += "]\n";
        for (const auto& [name, value] : key.values)
            appendValue(out, name, value);
    }
    return out;
}

} // namespace platform
