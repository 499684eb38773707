#pragma once
// The store's tables and their version (PRAGMA user_version). One pass is one row of `passes`:
// its 24 cells are columns, so the chart's figures are sums over rows in SQL. What repeats from
// pass to pass (the adapter and the cells' targets) is kept once in `setups`.

#include <sqlite3.h>

#include <string>

namespace history {

constexpr int SchemaVersion = 1;

// The column names of a cell: its state "s<row><column>" and its round-trip time "t<row><column>".
std::string StateColumn(int row, int column);
std::string RttColumn(int row, int column);

// Brings the file to SchemaVersion in one transaction; the error, empty on success. A file made
// by a newer version is left alone.
std::string MigrateSchema(sqlite3* db);

} // namespace history
