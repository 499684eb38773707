/*
 * Turns the text of a time into UTC milliseconds. ParseSince first tries a span, which it
 * subtracts from now, and then an ISO 8601 time, which parseIso reads through a Cursor that
 * readDate, readTime and readOffset move along in turn. Each reader checks its ranges before the
 * fields reach the C time functions, which would otherwise carry an excess over into the next
 * field. Without an offset the result depends on the process's time zone.
 */
#include "app/since_time.h"

#include <charconv>
#include <ctime>
#include <string_view>

namespace {

// A day is a fixed 86,400,000 ms, so "7d" goes back exactly 168 hours, even across a daylight
// saving change.
constexpr std::int64_t kDayMs = 24 * 3600'000LL;

std::optional<std::int64_t> parseSpan(std::string_view text)
{
    std::int64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [unit, ec] = std::from_chars(text.data(), end, count);
    // Exactly one character must follow the number, which makes reading *unit valid and leaves
    // "2026-12-16" to the ISO reader. from_chars accepts a minus sign, hence the check for
    // negatives. The upper limit keeps the largest product, 100,000 days or 8.64e12 ms, far inside
    // 64 bits.
    if (ec != std::errc() || unit + 1 != end || count < 0 || count > 100'000)
        return std::nullopt;
    switch (*unit) {
    case 's': return count * 1000;
    case 'm': return count * 60'000;
    case 'h': return count * 3600'000;
    case 'd': return count * kDayMs;
    default: return std::nullopt;
    }
}

// Reads the text from left to right; every reader takes exactly what it names or fails.
class Cursor {
public:
    explicit Cursor(std::string_view text) : rest_(text) {}
    bool done() const { return rest_.empty(); }
    bool take(char c)
    {
        if (rest_.empty() || rest_.front() != c)
            return false;
        rest_.remove_prefix(1);
        return true;
    }
    // Exactly `count` digits: no sign, no space, no fewer.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // The length is checked before the character is read, and nothing is consumed on
            // failure.
            if (rest_.size() <= std::size_t(i) || rest_[i] < '0' || rest_[i] > '9')
                return std::nullopt;
            value = value * 10 + (rest_[i] - '0');
        }
        rest_.remove_prefix(std::size_t(count));
        return value;
    }
    // A fraction of a second in milliseconds: 1 to 9 digits, the ones below a millisecond dropped.
    std::optional<int> fractionMs()
    {
        int ms = 0, n = 0;
        // Counts all digits but adds up only the first three: "123456" gives 123. The loop further
        // down pads short fractions, so "5" becomes 500.
        for (; n < int(rest_.size()) && rest_[n] >= '0' && rest_[n] <= '9'; ++n)
            if (n < 3)
                ms = ms * 10 + (rest_[n] - '0');
        if (n < 1 || n > 9)
            return std::nullopt;
        for (int i = n; i < 3; ++i)
            ms *= 10;
        rest_.remove_prefix(std::size_t(n));
        return ms;
    }

private:
    std::string_view rest_;
};

struct Fields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
};

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table; readDate checks that before it
    // calls.
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

bool readDate(Cursor& in, Fields& f)
{
    const auto year = in.digits(4);
    if (!year || !in.take('-'))
        return false;
    const auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.take('-'))
        return false;
    const auto day = in.digits(2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month))
        return false;
    // The fields are set only once the whole date has passed.
    f.year = *year, f.month = *month, f.day = *day;
    return true;
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff"; a leap second is never printed, so 60 is no second.
bool readTime(Cursor& in, Fields& f)
{
    const auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.take(':'))
        return false;
    const auto minute = in.digits(2);
    if (!minute || *minute > 59)
        return false;
    f.hour = *hour, f.minute = *minute;
    // The seconds are optional: without a second colon they stay 0, and what is left, such as "Z",
    // is for the caller to read.
    if (!in.take(':'))
        return true;
    const auto second = in.digits(2);
    if (!second || *second > 59)
        return false;
    f.second = *second;
    if (!in.take('.') && !in.take(','))
        return true;
    const auto ms = in.fractionMs();
    f.ms = ms.value_or(0);
    return ms.has_value();
}

// "Z" or "+HH:MM"/"-HH:MM" within the offsets zones use; milliseconds east of UTC.
std::optional<std::int64_t> readOffset(Cursor& in)
{
    if (in.take('Z'))
        return 0;
    const bool east = in.take('+');
    if (!east && !in.take('-'))
        return std::nullopt;
    const auto hours = in.digits(2);
    if (!hours || !in.take(':'))
        return std::nullopt;
    const auto minutes = in.digits(2);
    if (!minutes || *minutes > 59)
        return std::nullopt;
    const int total = *hours * 60 + *minutes;
    // The limits are inclusive and compared in minutes: "+14:00" is 840 and passes, "+14:01" is
    // refused.
    if (total > (east ? 14 * 60 : 12 * 60))
        return std::nullopt;
    return (east ? 1 : -1) * std::int64_t(total) * 60'000;
}

std::tm asTm(const Fields& f)
{
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // A negative value lets mktime work out whether daylight saving time applies; timegm takes the
    // fields as UTC.
    tm.tm_isdst = -1;
    return tm;
}

// mktime moves a time that the zone skips (daylight saving time starting); such a time is refused.
std::optional<std::int64_t> localMs(const Fields& f)
{
    std::tm tm = asTm(f);
    const std::time_t seconds = std::mktime(&tm);
    // mktime writes the normalised time back into tm. Where clocks jump from 02:00 to 03:00, 02:30
    // comes back with another hour and fails here; a date alone is tested as midnight in the same
    // way.
    if (tm.tm_year != f.year - 1900 || tm.tm_mon != f.month - 1 || tm.tm_mday != f.day || tm.tm_hour != f.hour
        || tm.tm_min != f.minute || tm.tm_sec != f.second)
        return std::nullopt;
    return std::int64_t(seconds) * 1000 + f.ms;
}

std::optional<std::int64_t> parseIso(std::string_view text)
{
    Cursor in(text);
    Fields f;
    if (!readDate(in, f))
        return std::nullopt;
    if (in.done())
        return localMs(f);
    // An offset needs a time before it, so "2026-12-16Z" is refused.
    if ((!in.take('T') && !in.take(' ')) || !readTime(in, f))
        return std::nullopt;
    if (in.done())
        return localMs(f);
    const auto offset = readOffset(in);
    if (!offset || !in.done())
        return std::nullopt;
    std::tm tm = asTm(f);
    // The offset is east of UTC, so it is subtracted: 08:00+01:00 is 07:00 UTC, and 08:00-05:30 is
    // 13:30 UTC.
    return std::int64_t(timegm(&tm)) * 1000 + f.ms - *offset;
}

} // namespace

std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs)
{
    if (const auto ago = parseSpan(text))
        return nowMs - *ago;
    return parseIso(text);
}
