/*
 * Reads REGEDIT4 text into a hive and stops at the first error. ParseHiveText checks size and
 * header, then takes lines from one LineReader: a key line selects the current key, and a value
 * line stores into it through ValueIndex. The same reader goes down to parseHexList, which takes
 * continuation lines itself, so the main loop never sees them. The helpers report failure by an
 * empty or false result with the reason in ParseError, and a failed parse returns an empty hive.
 */
#include "platform/registry/hive_text.h"

#include <optional>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The size test keeps substr from comparing a shorter text.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && SameRegName(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits.
std::optional<DWORD> parseHexNumber(std::string_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    // Eight digits at four bits each just fill 32 bits, so the shift loses nothing: "2a" gives 2,
    // then 2 * 16 + 10 = 42.
    DWORD v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    return v;
}

// Hands out views into the text given to it, so a line stays valid after later calls to next, and
// the text must outlive both reader and lines. Both "\n" and "\r\n" end a line. Text ending in a
// newline yields one more, empty line, and empty text yields a single empty one.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}
    bool next(std::string_view& line)
    {
        if (done_)
            return false;
        const std::size_t nl = rest_.find('\n');
        line = rest_.substr(0, nl);
        if (nl == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Counted only when a line is handed out, so after a failed call the number still names
        // the last line read.
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view rest_;
    bool done_ = false;
    int number_ = 0;
};

struct ParseError {
    std::string what;
};

// A quoted text starting at s[i] == '"'; i ends after the closing quote.
std::optional<std::string> parseQuoted(std::string_view s, std::size_t& i, ParseError& err)
{
    std::string out;
    // The closing quote is the first one without a backslash before it. For "a\"b"= the result is
    // a"b and i ends at 6, on the equals sign. On failure i has no useful value.
    for (++i; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return out;
        }
        if (c < 0x20 || c == 0x7F) {
            err.what = "control character in quoted text";
            return std::nullopt;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                err.what = "unknown escape in quoted text";
                return std::nullopt;
            }
            // Steps onto the escaped character, so the push below stores it without its backslash
            // and it cannot close the text.
            ++i;
        }
        out.push_back(s[i]);
    }
    err.what = "unterminated quoted text";
    return std::nullopt;
}

// Comma-separated bytes, continued on the next line after a trailing '\'.
std::optional<std::string> parseHexList(std::string_view first, LineReader& lines, ParseError& err)
{
    // Bytes gather here across lines. "01,02,\" followed by "  03" gives 01 02 03: the backslash
    // is cut off, the comma before it is allowed because the list continues, and the next line is
    // trimmed of its indent. "hex:" with nothing after it is a valid list of zero bytes.
    std::string out;
    std::string_view part = trimBlanks(first);
    for (;;) {
        const bool continues = !part.empty() && part.back() == '\\';
        if (continues)
            part = trimBlanks(part.substr(0, part.size() - 1));
        while (!part.empty()) {
            const std::size_t comma = part.find(',');
            const std::string_view tok = trimBlanks(part.substr(0, comma));
            const bool lastBeforeContinuation = comma != std::string_view::npos && comma + 1 == part.size();
            const auto byte = parseHexNumber(tok);
            // parseHexNumber takes up to eight digits, so the length test is what keeps a token
            // within one byte. A single digit passes, while an empty token, as in "01,,02", fails.
            if (!byte || tok.size() > 2) {
                err.what = "bad byte in hex list";
                return std::nullopt;
            }
            out.push_back(static_cast<char>(*byte));
            if (comma == std::string_view::npos)
                break;
            if (lastBeforeContinuation && !continues) {
                err.what = "hex list ends with a comma";
                return std::nullopt;
            }
            part.remove_prefix(comma + 1);
        }
        if (!continues)
            return out;
        // The next line is taken as it is, with no skipping of comments: one starting with ';'
        // here is a bad byte.
        std::string_view next;
        if (!lines.next(next)) {
            err.what = "hex list continues past the end";
            return std::nullopt;
        }
        part = trimBlanks(next);
    }
}

// The data after "name=": a quoted text, dword:, hex: or hex(<type>):.
std::optional<RegValue> parseData(std::string_view data, LineReader& lines, ParseError& err)
{
    if (!data.empty() && data.front() == '"') {
        std::size_t i = 0;
        auto text = parseQuoted(data, i, err);
        if (!text)
            return std::nullopt;
        // i now stands just after the closing quote, and only blanks may follow it. Even a ';'
        // comment there is an error.
        if (!trimBlanks(data.substr(i)).empty()) {
            err.what = "text after the closing quote";
            return std::nullopt;
        }
        return RegValue::text(std::move(*text));
    }
    if (startsWithNoCase(data, "dword:")) {
        const auto v = parseHexNumber(trimBlanks(data.substr(6)));
        if (!v) {
            err.what = "bad dword";
            return std::nullopt;
        }
        return RegValue::dword(*v);
    }
    DWORD type = REG_BINARY;
    if (startsWithNoCase(data, "hex(")) {
        // The digits run from offset 4 to the closing "):", so hex(1): gives type 1. "hex():"
        // leaves no digits and is refused.
        const std::size_t close = data.find("):");
        const auto t = close == std::string_view::npos ? std::nullopt : parseHexNumber(data.substr(4, close - 4));
        if (!t) {
            err.what = "bad hex type";
            return std::nullopt;
        }
        type = *t;
        data.remove_prefix(close + 2);
    } else if (startsWithNoCase(data, "hex:")) {
        data.remove_prefix(4);
    } else {
        err.what = "unknown value data";
        return std::nullopt;
    }
    // May read further lines through the shared reader. The bytes are kept for any type without a
    // check of their length, so hex(4) with three bytes becomes a REG_DWORD of three bytes and is
    // written back the same way.
    auto bytes = parseHexList(data, lines, err);
    if (!bytes)
        return std::nullopt;
    // Text kinds keep their terminating NUL in the file but not in memory.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !bytes->empty() && bytes->back() == '\0')
        bytes->pop_back();
    return RegValue{type, std::move(*bytes)};
}

// "[HKEY_CURRENT_USER\path]" -> path
std::optional<std::string> parseKeyLine(std::string_view line, ParseError& err)
{
    // The length test comes first because line[1] and the size less 2 below need two characters;
    // the caller has already seen the '['. A '-' after the bracket is REGEDIT4's form for deleting
    // a key, which has no place in a stored hive.
    if (line.size() < 2 || line.back() != ']' || line[1] == '-') {
        err.what = "bad key line";
        return std::nullopt;
    }
    std::string_view full = line.substr(1, line.size() - 2);
    if (!startsWithNoCase(full, kCurrentUserRoot)) {
        err.what = "key outside HKEY_CURRENT_USER";
        return std::nullopt;
    }
    full.remove_prefix(kCurrentUserRoot.size());
    if (!full.empty()) {
        // After the root's name only the end or a backslash may come, so [HKEY_CURRENT_USERS] is
        // refused. [HKEY_CURRENT_USER] alone gives the empty path, the root itself.
        if (full.front() != '\\') {
            err.what = "key outside HKEY_CURRENT_USER";
            return std::nullopt;
        }
        full.remove_prefix(1);
    }
    if (const char* problem = KeyPathProblem(full)) {
        err.what = problem;
        return std::nullopt;
    }
    return std::string(full);
}

// Finds a value already read in a key: a scan while the key holds few, an index of the key's
// names beyond that, so a key of many values reads in linear time.
class ValueIndex {
public:
    // Sets a value with the outcome of SetRegValue: the last of several same-named values wins, in
    // the place and spelling of the first. Positions in the index stay right because values are
    // only appended or replaced here, never removed or moved.
    void set(HiveKey& key, std::string name, RegValue value)
    {
        if (key.values.size() < kScanned) {
            SetRegValue(key.values, name, std::move(value));
            return;
        }
        // The index is found by the key's address, which lets a key listed twice in the text carry
        // on with its index as long as the key object has not moved.
        auto& names = names_[&key];
        // Runs once for a key, when it holds 16 values and another is set, and indexes those
        // already stored.
        if (names.empty())
            for (std::size_t i = 0; i < key.values.size(); ++i)
                names.emplace(FoldRegName(key.values[i].first), i);
        // For a new name the size is the position emplace_back is about to fill, so it has to be
        // read before the append.
        auto [it, added] = names.try_emplace(FoldRegName(name), key.values.size());
        if (added)
            key.values.emplace_back(std::move(name), std::move(value));
        else
            key.values[it->second].second = std::move(value);
    }

private:
    static constexpr std::size_t kScanned = 16;
    std::unordered_map<const HiveKey*, std::unordered_map<std::string, std::size_t>> names_;
};

// The caller has checked that the line starts with '"' or '@', so front() is valid. '@' leaves the
// name empty, which makes it the same value as one written with the name "".
bool parseValueLine(std::string_view line, LineReader& lines, HiveKey& key, ValueIndex& index, ParseError& err)
{
    std::string name;
    std::size_t i = 0;
    if (line.front() == '@') {
        i = 1;
    } else {
        auto quoted = parseQuoted(line, i, err);
        if (!quoted)
            return false;
        name = std::move(*quoted);
    }
    const std::string_view rest = trimBlanks(line.substr(i));
    if (rest.empty() || rest.front() != '=') {
        err.what = "'=' expected after the value name";
        return false;
    }
    auto value = parseData(trimBlanks(rest.substr(1)), lines, err);
    if (!value)
        return false;
    index.set(key, std::move(name), std::move(*value));
    return true;
}

// The header has to be the very first line, in this exact case. Blanks around it are accepted, but
// no comment or empty line before it.
bool parseHeader(LineReader& lines, ParseError& err)
{
    std::string_view line;
    if (!lines.next(line) || trimBlanks(line) != kHeader) {
        err.what = "not a REGEDIT4 hive";
        return false;
    }
    return true;
}

} // namespace

HiveParse ParseHiveText(std::string_view bytes)
{
    ParseError err;
    bool ok = bytes.size() <= kMaxHiveBytes;
    if (!ok)
        err.what = "larger than a hive may be";
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    LineReader lines(bytes);
    HiveParse result;
    // Null until the first key line, which is how a value without a key is noticed. Each later key
    // line sets it anew.
    HiveKey* key = nullptr;
    ValueIndex values;
    ok = ok && parseHeader(lines, err);
    std::string_view raw;
    while (ok && lines.next(raw)) {
        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            auto path = parseKeyLine(line, err);
            ok = path.has_value();
            // Only what the file lists is listed again, so key lines never outgrow the file.
            if (ok)
                key = &result.hive.createKey(*path, Parents::implied);
        } else if (line.front() == '"' || line.front() == '@') {
            ok = key != nullptr && parseValueLine(line, lines, *key, values, err);
            if (!key)
                err.what = "value before the first key";
        } else {
            err.what = "unrecognised line";
            ok = false;
        }
    }
    result.ok = ok;
    if (!ok) {
        // Drops the keys read before the error, so a caller never gets half a hive. The line is
        // the last one read, which for a hex list may be a continuation line.
        result.hive = Hive();
        result.line = lines.number();
        result.error = err.what;
    }
    return result;
}

} // namespace platform
