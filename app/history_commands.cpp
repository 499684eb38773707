#include "app/history_commands.h"

#include "history/export_format.h"
#include "history/history_store.h"

#include <climits>

namespace {

constexpr std::int64_t kDayMs = 24 * 3600'000LL;

} // namespace

int RunHistoryCommand(const CommandLine& line, std::ostream& out, std::ostream& err)
{
    const bool outages = line.command == Command::Outages;
    const std::string& format = line.format;
    // By default the passes of the last day, and every outage the store keeps.
    const std::int64_t since = line.sinceMs.value_or(outages ? INT64_MIN : history::NowMs() - kDayMs);
    const std::string path = history::DefaultHistoryPath();
    std::vector<history::PassRecord> passes;
    std::vector<history::Outage> found;
    // Read only: a command that shows the history never creates, upgrades or sets aside a store.
    auto opened = history::HistoryStore::OpenReadOnly(path);
    if (!opened.ok()) {
        err << "netkestrel: " << history::ErrorText(opened.error) << '\n';
        return 2;
    }
    if (opened.value) { // none: nothing recorded yet, an empty history
        history::StoreError error;
        if (outages) {
            auto read = opened.value->outages(since);
            found = std::move(read.value);
            error = read.error;
        } else {
            auto read = opened.value->passes(since);
            passes = std::move(read.value);
            error = read.error;
        }
        if (!error.ok()) {
            err << "netkestrel: " << history::ErrorText(error) << '\n';
            return 2;
        }
    }
    if (outages)
        format == "json" ? history::WriteOutagesJson(out, found) : history::WriteOutagesCsv(out, found);
    else
        format == "json" ? history::WritePassesJson(out, passes) : history::WritePassesCsv(out, passes);
    return 0;
}
