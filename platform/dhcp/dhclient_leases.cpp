/*
 * Turns the text of a dhclient lease file into records and picks the newest one for an interface.
 * The tokenizer yields words and punctuation; ParseDhclientLeases gathers words into a statement
 * until a semicolon, follows the brace depth, and passes statements standing directly in a lease
 * block to applyStatement. Records keep the order of the file, and LatestDhclientLease relies on
 * it. Statements that are not recognised are skipped, so other options do no harm.
 */
#include "platform/dhcp/dhclient_leases.h"

#include "platform/files/text_file.h"

#include <charconv>
#include <ctime>

namespace platform {

namespace {

// Splits the lease file into words, quoted strings and the punctuation { } ; ,
class Tokenizer {
public:
    // Only a view is kept: the text must outlive the tokenizer.
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // False at the end of the text.
    bool next(std::string& token)
    {
        skipBlanksAndComments();
        if (pos_ >= text_.size())
            return false;
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == ';' || c == ',') {
            token.assign(1, c);
            ++pos_;
        } else if (c == '"') {
            token = quoted();
        } else {
            const size_t start = pos_;
            // Blanks, comments, punctuation and quotes are dealt with before this point, so the
            // word has at least one character and each call moves forward.
            while (pos_ < text_.size() && !isDelimiter(text_[pos_]))
                ++pos_;
            token.assign(text_.substr(start, pos_ - start));
        }
        return true;
    }

private:
    static bool isDelimiter(char c)
    {
        // Without the cast, bytes above 127 would be negative where char is signed and would count
        // as blanks, splitting UTF-8 words.
        return c == '{' || c == '}' || c == ';' || c == ',' || c == '"' || c == '#' ||
            static_cast<unsigned char>(c) <= ' ';
    }

    void skipBlanksAndComments()
    {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '#') {
                const size_t eol = text_.find('\n', pos_);
                pos_ = eol == std::string_view::npos ? text_.size() : eol;
            } else if (static_cast<unsigned char>(text_[pos_]) <= ' ') {
                ++pos_;
            } else {
                return;
            }
        }
    }

    std::string quoted()
    {
        std::string s;
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // string.
            if (text_[pos_] == '\\' && pos_ + 1 < text_.size())
                ++pos_;
            s += text_[pos_++];
        }
        // After an unclosed string this leaves pos_ one past the size, which is why the end tests
        // compare by order and not for equality.
        ++pos_;
        return s;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

template <class T>
bool toNumber(std::string_view s, T& value)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole view must be a number in range: "12x", an empty view and an overflow all fail. The
    // value may have been changed even so, as "12x" stores 12.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Three numbers separated by one character, such as "2026/12/15" or "14:37:16".
bool threeNumbers(std::string_view s, char separator, int out[3])
{
    for (int i = 0; i < 3; ++i) {
        // The last number takes all that remains, so "2026/12/15/1" fails on "15/1".
        const size_t end = i < 2 ? s.find(separator) : s.size();
        if (end == std::string_view::npos || !toNumber(s.substr(0, end), out[i]))
            return false;
        s = i < 2 ? s.substr(end + 1) : s;
    }
    return true;
}

void applyStatement(const std::vector<std::string>& st, DhclientLease& lease)
{
    if (st.size() == 2 && st[0] == "interface") {
        lease.interface = st[1];
    } else if (st.size() == 2 && st[0] == "fixed-address") {
        lease.address = st[1];
    } else if (st.size() == 3 && st[0] == "option" && st[1] == "dhcp-server-identifier") {
        lease.server = st[2];
    } else if (st.size() == 3 && st[0] == "option" && st[1] == "dhcp-lease-time") {
        // A failed parse can leave a partial number behind; 0 stands for an unknown lease time.
        if (!toNumber(st[2], lease.leaseTime))
            lease.leaseTime = 0;
    } else if (!st.empty() && st[0] == "expire") {
        lease.expire = ParseDhclientTime(std::vector<std::string>(st.begin() + 1, st.end()));
    }
}

} // namespace

std::int64_t ParseDhclientTime(const std::vector<std::string>& words)
{
    std::int64_t seconds = -1;
    // The epoch form holds the seconds directly. Other forms need three words, of which the first,
    // the weekday, is not checked; "never" has one word and gives -1, as does anything unreadable.
    if (words.size() >= 2 && words[0] == "epoch")
        return toNumber(words[1], seconds) && seconds >= 0 ? seconds : -1;
    int date[3], time[3];
    if (words.size() != 3 || !threeNumbers(words[1], '/', date) || !threeNumbers(words[2], ':', time))
        return -1;
    // Second 60 is let through for leap seconds.
    if (date[0] < 1970 || date[0] > 9999 || date[1] < 1 || date[1] > 12 || date[2] < 1 ||
        date[2] > 31 || time[0] < 0 || time[0] > 23 || time[1] < 0 || time[1] > 59 || time[2] < 0 ||
        time[2] > 60)
        return -1;
    std::tm tm{};
    // tm counts years from 1900 and months from 0: 2026/12/15 becomes 126, 11 and 15.
    tm.tm_year = date[0] - 1900;
    tm.tm_mon = date[1] - 1;
    tm.tm_mday = date[2];
    tm.tm_hour = time[0];
    tm.tm_min = time[1];
    tm.tm_sec = time[2];
    // The file's times are UTC; mktime would shift them by the local time zone.
    return static_cast<std::int64_t>(::timegm(&tm));
}

std::vector<DhclientLease> ParseDhclientLeases(std::string_view text)
{
    std::vector<DhclientLease> leases;
    Tokenizer tokens(text);
    std::string token;
    std::vector<std::string> statement;
    int depth = 0;
    bool inLease = false;
    while (tokens.next(token)) {
        if (token == "{") {
            if (depth == 0) {
                // Only a block headed by the single word "lease" at the top level starts a record.
                inLease = statement.size() == 1 && statement[0] == "lease";
                if (inLease)
                    leases.emplace_back();
            }
            ++depth;
            statement.clear();
        } else if (token == "}") {
            // A stray closing brace must not push the depth below 0, or later lease blocks would
            // not be recognised.
            depth = depth > 0 ? depth - 1 : 0;
            inLease = inLease && depth > 0;
            statement.clear();
        } else if (token == ";") {
            // Depth 1 keeps statements of blocks nested in a lease from overwriting its fields.
            if (inLease && depth == 1)
                applyStatement(statement, leases.back());
            statement.clear();
        } else if (token != ",") {
            statement.push_back(token);
        }
    }
    // dhclient appends whole blocks; an unclosed last block is one being written right now.
    if (inLease)
        leases.pop_back();
    return leases;
}

std::vector<DhclientLease> ParseDhclientLeaseFile(const std::string& path)
{
    return ParseDhclientLeases(ReadTextFile(path));
}

std::optional<DhclientLease> LatestDhclientLease(const std::vector<DhclientLease>& leases,
                                                 const std::string& interfaceName)
{
    // Searching from the end finds the last block written for the interface, whether or not it has
    // expired.
    for (auto it = leases.rbegin(); it != leases.rend(); ++it)
        if (it->interface == interfaceName)
            return *it;
    return std::nullopt;
}

} // namespace platform
