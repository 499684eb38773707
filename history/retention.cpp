#include "history/history_store.h"

#include "history/sqlite_statement.h"
#include "history/store_schema.h"

namespace history {
namespace {

constexpr std::int64_t kSetupsKeptUnchecked = 100;

std::int64_t countOf(sqlite3* db, const char* sql)
{
    Statement st(db, sql);
    return st.valid() && st.step() == SQLITE_ROW ? st.integer(0) : 0;
}

StoreError retentionError(std::string reason)
{
    return {StoreErrc::CannotApplyRetention, {}, 0, std::move(reason)};
}

std::int64_t usedBytes(sqlite3* db)
{
    return (countOf(db, "PRAGMA page_count") - countOf(db, "PRAGMA freelist_count"))
         * countOf(db, "PRAGMA page_size");
}

} // namespace

// Runs at opening and then once per so many passes, never on every pass: the deletes and the
// scan for unused setups cost more than a pass.
StoreError HistoryStore::applyRetention(std::int64_t nowMs)
{
    const platform::ActingAs as(owner_);
    appendsSinceRetention_ = 0;
    if (std::string error = Execute(db_, "BEGIN IMMEDIATE"); !error.empty())
        return retentionError(error);
    std::string error;
    Statement old(db_, "DELETE FROM passes WHERE start_ms < ?");
    old.bind(1, nowMs - retention_.maxAgeMs);
    if (!old.valid() || old.step() != SQLITE_DONE)
        error = sqlite3_errmsg(db_);
    int deleted = sqlite3_changes(db_);
    old.reset(); // a statement still running would keep the transaction from committing
    // Over the size cap, the oldest tenth goes, until the passes fit.
    Statement oldest(db_, "DELETE FROM passes WHERE id IN (SELECT id FROM passes ORDER BY start_ms, id LIMIT "
                          "max(1, (SELECT count(*) FROM passes) / 10))");
    for (int round = 0; error.empty() && round < 40 && usedBytes(db_) > retention_.maxBytes; ++round) {
        oldest.reset();
        if (oldest.step() != SQLITE_DONE)
            error = sqlite3_errmsg(db_);
        const int changes = sqlite3_changes(db_);
        oldest.reset();
        if (changes == 0)
            break;
        deleted += changes;
    }
    // The five-minute sums go with the passes: those before the oldest pass kept.
    if (error.empty() && deleted > 0)
        error = Execute(db_, "DELETE FROM row_buckets WHERE bucket < coalesce((SELECT min(start_ms) FROM passes) / "
                                 + std::to_string(RollupMs) + ", 1 << 62)");
    // Setups no pass uses are found by reading every pass, so only once there are many of them:
    // a few hundred bytes each, they cost less than the scan.
    if (error.empty() && deleted > 0 && countOf(db_, "SELECT count(*) FROM setups") > kSetupsKeptUnchecked)
        error = Execute(db_, "DELETE FROM setups WHERE id NOT IN (SELECT DISTINCT setup FROM passes)");
    if (!error.empty()) {
        Execute(db_, "ROLLBACK");
        return retentionError(error);
    }
    if (std::string commit = Execute(db_, "COMMIT"); !commit.empty())
        return retentionError(commit);
    if (deleted > 0)
        Execute(db_, "PRAGMA incremental_vacuum"); // the freed pages go back to the file system
    return {};
}

} // namespace history
