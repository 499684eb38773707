#include "history/store_schema.h"

#include "history/pass_record.h"
#include "history/sqlite_statement.h"
#include "pingtest/pass_outcome.h"

namespace history {
namespace {

std::string createVersion1()
{
    std::string sql = "CREATE TABLE setups(id INTEGER PRIMARY KEY, adapter TEXT NOT NULL, targets TEXT NOT NULL,"
                      " UNIQUE(adapter, targets));"
                      "CREATE TABLE passes(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL,"
                      " end_ms INTEGER NOT NULL, kind INTEGER NOT NULL, setup INTEGER NOT NULL,"
                      " layers INTEGER NOT NULL, verdict INTEGER";
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column)
            sql += ", " + StateColumn(row, column) + " INTEGER NOT NULL, " + RttColumn(row, column) + " REAL";
    sql += ");CREATE INDEX passes_by_start ON passes(start_ms);";
    return sql;
}

// One term per cell of a row; `term` is an SQL expression over "{s}" (state) and "{t}" (time).
std::string overRow(int row, const std::string& term, const char* join)
{
    std::string sql;
    for (int column = 1; column <= GridColumns; ++column) {
        std::string cell = term;
        for (std::size_t at; (at = cell.find("{s}")) != std::string::npos;)
            cell.replace(at, 3, StateColumn(row, column));
        for (std::size_t at; (at = cell.find("{t}")) != std::string::npos;)
            cell.replace(at, 3, RttColumn(row, column));
        sql += (column > 1 ? join : "") + cell;
    }
    return "(" + sql + ")";
}

// The buckets of the passes already written.
std::string createVersion2()
{
    std::string sql = "CREATE TABLE row_buckets(bucket INTEGER NOT NULL, row INTEGER NOT NULL,"
                      " replied INTEGER NOT NULL, failed INTEGER NOT NULL, rtt_sum REAL NOT NULL,"
                      " rtt_count INTEGER NOT NULL, rtt_max REAL, PRIMARY KEY(bucket, row)) WITHOUT ROWID;";
    const std::string width = std::to_string(RollupMs);
    for (int row = 1; row <= GridRows; ++row)
        sql += "INSERT INTO row_buckets SELECT start_ms / " + width + ", " + std::to_string(row) + ", sum("
             + RowReplied(row) + "), sum(" + RowFailed(row) + "), sum(" + RowRttSum(row) + "), sum("
             + RowRttCount(row) + "), nullif(max(" + RowRttMax(row) + "), -1) FROM passes GROUP BY 1 HAVING sum("
             + RowReplied(row) + " + " + RowFailed(row) + ") > 0;";
    return sql;
}

// Passes written with nine layers: the web, sign-in page and large-packet layers, not judged
// then, read as not applicable rather than as the zero bits that mean "ok".
std::string createVersion3()
{
    constexpr std::int64_t knownBefore = 9, notApplicable = 3;
    std::int64_t added = 0;
    for (std::int64_t layer = diagnosis::LayerCount - 1; layer >= knownBefore; --layer)
        added = added * 4 + notApplicable;
    for (std::int64_t layer = 0; layer < knownBefore; ++layer)
        added *= 4;
    return "UPDATE passes SET layers = layers + " + std::to_string(added) + " WHERE layers < " +
           std::to_string(std::int64_t(1) << (2 * knownBefore)) + ";";
}

int userVersion(sqlite3* db)
{
    Statement read(db, "PRAGMA user_version");
    return read.valid() && read.step() == SQLITE_ROW ? int(read.integer(0)) : -1;
}

// The steps from version up to the current one, in the caller's transaction; SQLite's reason
// when one fails.
std::string upgrade(sqlite3* db, int version)
{
    std::string error;
    if (version == 0)
        error = Execute(db, createVersion1());
    if (error.empty() && version < 2)
        error = Execute(db, createVersion2());
    if (error.empty() && version < 3)
        error = Execute(db, createVersion3());
    // Each later version adds its step here.
    if (error.empty() && version != SchemaVersion)
        error = Execute(db, "PRAGMA user_version=" + std::to_string(SchemaVersion));
    return error;
}

} // namespace

std::string StateColumn(int row, int column) { return "s" + std::to_string(row) + std::to_string(column); }
std::string RttColumn(int row, int column) { return "t" + std::to_string(row) + std::to_string(column); }
std::string RowReplied(int row) { return overRow(row, "({s}=0)", " + "); }
std::string RowFailed(int row) { return overRow(row, "({s}=1)", " + "); }
std::string RowRttSum(int row) { return overRow(row, "coalesce(iif({s}=0, {t}, 0), 0)", " + "); }
std::string RowRttCount(int row) { return overRow(row, "({s}=0 AND {t} IS NOT NULL)", " + "); }
std::string RowRttMax(int row) { return "max" + overRow(row, "coalesce(iif({s}=0, {t}, -1), -1)", ", "); }

StoreError MigrateSchema(sqlite3* db)
{
    // Outside a transaction and before the first table, or SQLite ignores it: freed pages can
    // then go back to the file system after retention.
    Execute(db, "PRAGMA auto_vacuum=INCREMENTAL");
    if (std::string error = Execute(db, "BEGIN IMMEDIATE"); !error.empty())
        return {StoreErrc::CannotReadStore, {}, 0, error};
    const int version = userVersion(db);
    StoreError said;
    if (version < 0)
        said = SqliteError(StoreErrc::CannotReadStore, db);
    else if (version > SchemaVersion)
        said = {StoreErrc::NewerSchema, {}, 0, {}, version};
    else if (std::string error = upgrade(db, version); !error.empty())
        said = {StoreErrc::CannotPrepare, {}, 0, error};
    if (!said.ok()) {
        Execute(db, "ROLLBACK");
        return said;
    }
    std::string error = Execute(db, "COMMIT");
    return error.empty() ? StoreError{} : StoreError{StoreErrc::CannotPrepare, {}, 0, error};
}

} // namespace history
