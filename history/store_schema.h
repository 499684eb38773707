#pragma once
// The store's tables and their version (PRAGMA user_version). One pass is one row of `passes`:
// its 24 cells are columns. What repeats from pass to pass (the adapter and the cells' targets)
// is kept once in `setups`. `row_buckets` holds the chart's sums per row and five minutes, added
// to as each pass is written, so that a week's chart reads 2,016 buckets and not 60,480 passes.

#include "history/store_error.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace history {

constexpr int SchemaVersion = 3;
constexpr std::int64_t RollupMs = 5 * 60'000;

// The column names of a cell: its state "s<row><column>" and its round-trip time "t<row><column>".
std::string StateColumn(int row, int column);
std::string RttColumn(int row, int column);

// SQL expressions over one pass's row: its replies, failures, the replies' time sum and count,
// and the largest time (-1 when none). Replied is stored as 0 and failed as 1.
std::string RowReplied(int row);
std::string RowFailed(int row);
std::string RowRttSum(int row);
std::string RowRttCount(int row);
std::string RowRttMax(int row);

// Brings the file to SchemaVersion in one transaction; a file made by a newer version is left
// alone.
StoreError MigrateSchema(sqlite3* db);

} // namespace history
