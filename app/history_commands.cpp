#include "app/history_commands.h"

#include "app/usage.h"
#include "history/export_format.h"
#include "history/history_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t kDayMs = 24 * 3600'000LL;

// The value after `option`; none when the option is absent, "" when its value is missing.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, const std::string& option)
{
    const auto at = std::find(arguments.begin(), arguments.end(), option);
    if (at == arguments.end())
        return std::nullopt;
    return at + 1 == arguments.end() ? std::string() : *(at + 1);
}

std::optional<std::int64_t> parseDuration(const std::string& text)
{
    std::int64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [unit, ec] = std::from_chars(text.data(), end, count);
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

std::optional<std::int64_t> parseIso(const std::string& text)
{
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
        return std::nullopt;
    std::string rest = text.substr(10);
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
        int n = 0;
        if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &hour, &minute, &n) != 2 || n != 5)
            return std::nullopt;
        rest = rest.substr(6);
        if (rest.starts_with(':')) {
            if (std::sscanf(rest.c_str() + 1, "%2d%n", &second, &n) != 1 || n != 2)
                return std::nullopt;
            rest = rest.substr(3);
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    tm = {second, minute, hour, day, month - 1, year - 1900, 0, 0, -1, 0, nullptr};
    if (rest.empty()) // no zone: the user's local time
        return std::int64_t(std::mktime(&tm)) * 1000;
    std::int64_t offset = 0;
    if (rest != "Z") {
        int oh = 0, om = 0, n = 0;
        if ((rest[0] != '+' && rest[0] != '-') || std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &oh, &om, &n) != 2
            || n != 5 || rest.size() != 6)
            return std::nullopt;
        offset = (rest[0] == '+' ? 1 : -1) * (oh * 3600'000LL + om * 60'000LL);
    }
    return std::int64_t(timegm(&tm)) * 1000 - offset;
}

} // namespace

std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs)
{
    if (const auto ago = parseDuration(text))
        return nowMs - *ago;
    return parseIso(text);
}

bool WantsHistoryCommand(const std::vector<std::string>& arguments)
{
    return HasOption(arguments, "--history") || HasOption(arguments, "--outages");
}

int RunHistoryCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const bool outages = HasOption(arguments, "--outages");
    const std::string format = optionValue(arguments, "--format").value_or("csv");
    if (format != "csv" && format != "json") {
        err << "netkestrel: --format takes csv or json, not \"" << format << "\"\n";
        return 2;
    }
    const std::int64_t now = history::NowMs();
    // By default the passes of the last day, and every outage the store keeps.
    std::optional<std::int64_t> since = outages ? INT64_MIN : now - kDayMs;
    if (const auto text = optionValue(arguments, "--since")) {
        since = ParseSince(*text, now);
        if (!since) {
            err << "netkestrel: --since takes 24h, 7d or an ISO 8601 time such as 2026-12-16T08:00:00Z, not \""
                << *text << "\"\n";
            return 2;
        }
    }
    const std::string path = history::DefaultHistoryPath();
    std::vector<history::PassRecord> passes;
    std::vector<history::Outage> found;
    // Read only: a command that shows the history never creates, upgrades or sets aside a store.
    auto opened = history::HistoryStore::OpenReadOnly(path);
    if (!opened.ok()) {
        err << "netkestrel: " << opened.error << '\n';
        return 2;
    }
    if (opened.value) { // none: nothing recorded yet, an empty history
        std::string error;
        if (outages) {
            auto read = opened.value->outages(*since);
            found = std::move(read.value);
            error = read.error;
        } else {
            auto read = opened.value->passes(*since);
            passes = std::move(read.value);
            error = read.error;
        }
        if (!error.empty()) {
            err << "netkestrel: " << error << '\n';
            return 2;
        }
    }
    if (outages)
        format == "json" ? history::WriteOutagesJson(out, found) : history::WriteOutagesCsv(out, found);
    else
        format == "json" ? history::WritePassesJson(out, passes) : history::WritePassesCsv(out, passes);
    return 0;
}
