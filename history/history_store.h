#pragma once
// The history store: every pass in one SQLite file, written one transaction per pass, so that a
// kill at any moment loses at most the pass being written. Errors are values (store_error.h): a
// store that cannot be opened or written says why, and the program goes on without it.

#include "history/outages.h"
#include "history/pass_record.h"
#include "history/store_error.h"
#include "platform/files/user_folder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace history {

// $XDG_STATE_HOME/netkestrel/history.sqlite, or ~/.local/state/netkestrel/history.sqlite.
// Empty when neither XDG_STATE_HOME nor HOME gives an absolute folder.
std::string DefaultHistoryPath();

struct Retention {
    std::int64_t maxAgeMs = std::int64_t(90) * 24 * 3600 * 1000;
    std::int64_t maxBytes = std::int64_t(256) * 1024 * 1024;
    int everyAppends = 360; // applied at opening and then once per so many passes
};

// A value or the reason there is none.
template <class T>
struct Result {
    T value{};
    StoreError error; // none on success
    bool ok() const { return error.ok(); }
};

// The chart's spans, each in buckets of its own width.
enum class ChartSpan { Hour, Day, Week };
std::int64_t SpanMs(ChartSpan span);
std::int64_t BucketMs(ChartSpan span);

// One row's bucket: mean and largest round-trip time of its replies, and the share of its tested
// cells that failed. Buckets where the row was not tested at all are left out.
struct ChartPoint {
    int row = 1;
    std::int64_t bucketStartMs = 0;
    std::optional<double> meanRttMs; // none when no cell replied
    std::optional<double> maxRttMs;
    double loss = 0; // failed / (replied + failed)
    int tested = 0;  // replied + failed cells

    bool operator==(const ChartPoint&) const = default;
};

class HistoryStore {
public:
    // Opens or creates the file and its folder (owner only), brings it up to this version, and
    // sets a damaged file aside. `now` drives the first retention.
    static Result<std::unique_ptr<HistoryStore>> Open(const std::string& path, const Retention& retention = {});
    // Opens the file only to read it: creates, upgrades and sets aside nothing. No store and no
    // error when nothing is recorded yet; a damaged or unreadable file is an error.
    static Result<std::unique_ptr<HistoryStore>> OpenReadOnly(const std::string& path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // One transaction; retention runs after every Retention::everyAppends passes.
    StoreError append(const PassRecord& pass);
    // Passes that started at or after `sinceMs`, oldest first.
    Result<std::vector<PassRecord>> passes(std::int64_t sinceMs) const;
    Result<std::vector<VerdictAt>> verdicts(std::int64_t sinceMs) const;
    // Outages that ended at or after `sinceMs` or still last.
    Result<std::vector<Outage>> outages(std::int64_t sinceMs) const;
    // Per row and bucket of `bucketMs` from `sinceMs` on, aggregated by SQLite; row then time.
    // Buckets that are whole multiples of five minutes, starting on one, are read from the
    // five-minute sums; others from the passes themselves, as seriesFromPasses always does.
    Result<std::vector<ChartPoint>> series(std::int64_t sinceMs, std::int64_t bucketMs) const;
    Result<std::vector<ChartPoint>> seriesFromPasses(std::int64_t sinceMs, std::int64_t bucketMs) const;
    Result<std::vector<ChartPoint>> series(ChartSpan span, std::int64_t nowMs) const;
    // Drops passes older than the age limit before `nowMs`, then the oldest until the file fits.
    StoreError applyRetention(std::int64_t nowMs);

    const std::string& path() const { return path_; }
    // What the user should hear once about this opening: a damaged file was set aside and a new
    // one begun.
    const std::optional<SetAside>& setAside() const { return setAside_; }

private:
    struct Statements;
    HistoryStore(std::string path, Retention retention, sqlite3* db, std::optional<platform::FolderOwner> owner);
    std::string path_;
    Retention retention_;
    sqlite3* db_;
    std::unique_ptr<Statements> statements_;
    int appendsSinceRetention_ = 0;
    std::optional<SetAside> setAside_;
    // Every file the store's connection opens, creates or removes is handled as this user.
    std::optional<platform::FolderOwner> owner_;
    int version_ = 0; // of a store opened to read: an older one has no five-minute sums
};

// What the window and --check use: opens the store at the first pass, records each pass, and
// gives the reason it cannot, once; after a failure it stays quiet and records nothing more.
class PassRecorder {
public:
    explicit PassRecorder(std::string path = DefaultHistoryPath());
    // What to tell the user (NoticeText) when this is the first failure or the opening set a
    // damaged store aside; nothing otherwise.
    std::optional<RecorderNotice> record(const PassRecord& pass);
    HistoryStore* store() { return store_.get(); }

private:
    std::string path_;
    std::unique_ptr<HistoryStore> store_;
    bool failed_ = false;
};

// The current UTC time in milliseconds.
std::int64_t NowMs();

} // namespace history
