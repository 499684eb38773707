/*
 * Wraps prepared SQLite statements so that each has one owner that finalizes it, and turns
 * SQLite's failures into text or StoreError values.
 */
#include "history/sqlite_statement.h"

#include <utility>

namespace history {

Statement::Statement(sqlite3* db, const std::string& sql)
{
    if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        stmt_ = nullptr;
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test, moving a statement onto itself would finalize the handle it keeps.
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::string Statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is asked for after the text, since fetching the text may convert the value;
    // it also keeps embedded zero bytes. NULL becomes an empty string.
    return bytes ? std::string(bytes, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Execute(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    std::string text = message ? message : sqlite3_errstr(sqlite3_errcode(db));
    sqlite3_free(message);
    // Callers take an empty string as success, so a failure must never return one.
    return text.empty() ? "unknown error" : text;
}

StoreError SqliteError(StoreErrc code, sqlite3* db, const std::string& path)
{
    return {code, path, 0, db ? sqlite3_errmsg(db) : "out of memory"};
}

} // namespace history
