#pragma once
// A prepared statement, finalized on every path, and the few calls the store makes through it.

#include "history/store_error.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace history {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const std::string& sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, const std::string& value)
    {
        sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::optional<double> value)
    {
        value ? sqlite3_bind_double(stmt_, index, *value) : sqlite3_bind_null(stmt_, index);
    }
    void bindNull(int index) { sqlite3_bind_null(stmt_, index); }

    int step() { return sqlite3_step(stmt_); }
    // Ready for the next use; bindings are replaced by the next binds.
    void reset() { sqlite3_reset(stmt_); }

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    bool null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs statements without results; SQLite's message, empty on success.
std::string Execute(sqlite3* db, const std::string& sql);
// The error `code` with SQLite's message of the connection's last failure as its reason.
StoreError SqliteError(StoreErrc code, sqlite3* db, const std::string& path = {});

} // namespace history
