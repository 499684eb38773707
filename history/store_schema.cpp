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

int userVersion(sqlite3* db)
{
    Statement read(db, "PRAGMA user_version");
    return read.valid() && read.step() == SQLITE_ROW ? int(read.integer(0)) : -1;
}

} // namespace

std::string StateColumn(int row, int column) { return "s" + std::to_string(row) + std::to_string(column); }
std::string RttColumn(int row, int column) { return "t" + std::to_string(row) + std::to_string(column); }

std::string MigrateSchema(sqlite3* db)
{
    // Outside a transaction and before the first table, or SQLite ignores it: freed pages can
    // then go back to the file system after retention.
    Execute(db, "PRAGMA auto_vacuum=INCREMENTAL");
    if (std::string error = Execute(db, "BEGIN IMMEDIATE"); !error.empty())
        return "history: cannot read the store: " + error;
    const int version = userVersion(db);
    std::string error;
    if (version < 0)
        error = "history: cannot read the store: " + std::string(sqlite3_errmsg(db));
    else if (version > SchemaVersion)
        error = "history: the store was written by a newer Netkestrel (schema " + std::to_string(version) + ")";
    else if (version == 0)
        error = Execute(db, createVersion1());
    // Each later version adds its step here: if (version < 2) error = Execute(db, ...);
    if (error.empty() && version != SchemaVersion)
        error = Execute(db, "PRAGMA user_version=" + std::to_string(SchemaVersion));
    if (!error.empty()) {
        Execute(db, "ROLLBACK");
        return error.starts_with("history:") ? error : "history: cannot prepare the store: " + error;
    }
    error = Execute(db, "COMMIT");
    return error.empty() ? error : "history: cannot prepare the store: " + error;
}

} // namespace history
