/*
 * Reads the history back from SQLite as passes, verdicts, outages and chart points. Each query
 * prepares its statement, steps through the rows and returns either the whole list or an error,
 * never a partial list. Outages are derived from the verdicts, read from far enough back to find
 * where an outage began. Charts come from the five-minute sums when the buckets line up with them
 * and from the passes otherwise; both ways feed the same point builder and give points row by row,
 * then by time.
 */
#include "history/history_store.h"

#include "history/sqlite_statement.h"
#include "history/store_schema.h"
#include "pingtest/pass_outcome.h"

namespace history {
namespace {

// The column order is a contract with passAt, which reads by number: seven fixed columns, then a
// state and a time for each cell, row by row. The id settles the order of passes that start in the
// same millisecond.
std::string selectPassesSql()
{
    std::string sql = "SELECT p.start_ms, p.end_ms, p.kind, s.adapter, s.targets, p.layers, p.verdict";
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column)
            sql += ", p." + StateColumn(row, column) + ", p." + RttColumn(row, column);
    return sql + " FROM passes p JOIN setups s ON s.id = p.setup WHERE p.start_ms >= ? ORDER BY p.start_ms, p.id";
}

// Starts with one empty target, so "a\n\nb" gives "a", "" and "b". The resize pads a short list
// with empty strings and drops extras, which lets passAt index it by cell without a check.
std::vector<std::string> splitTargets(const std::string& joined)
{
    std::vector<std::string> targets(1);
    for (char c : joined) {
        if (c == '\n')
            targets.emplace_back();
        else
            targets.back().push_back(c);
    }
    targets.resize(CellCount);
    return targets;
}

std::optional<diagnosis::Layer> verdictAt(const Statement& st, int column)
{
    if (st.null(column))
        return std::nullopt;
    const std::int64_t layer = st.integer(column);
    if (layer < 0 || layer >= diagnosis::LayerCount)
        return diagnosis::Layer::Target; // a layer this version does not know
    return diagnosis::Layer(layer);
}

// Builds one pass from the current row of selectPassesSql.
PassRecord passAt(const Statement& st)
{
    PassRecord pass{st.integer(0), st.integer(1), PassKind(st.integer(2)), st.text(3), {}, {}, verdictAt(st, 6)};
    std::int64_t layers = st.integer(5);
    // The layers are packed as base-4 digits, first layer lowest: 13 gives state 1 (13 % 4), then
    // state 3 (13 / 4), then zeros.
    for (auto& state : pass.layers) {
        state = diagnosis::State(layers % 4);
        layers /= 4;
    }
    const std::vector<std::string> targets = splitTargets(st.text(4));
    int column = 7;
    // Cell i is counted along the rows, so i = GridColumns is row 2, column 1. Each cell takes two
    // columns, hence its state is at 7 + 2 * i and its time just after.
    for (int i = 0; i < CellCount; ++i, column += 2) {
        CellRecord cell{i / GridColumns + 1, i % GridColumns + 1, targets[std::size_t(i)],
                        CellState(st.integer(column)), std::nullopt};
        // SQLite reads a null as 0.0, so without this test a cell with no time would seem to have
        // answered in 0 ms.
        if (!st.null(column + 1))
            cell.rttMs = st.real(column + 1);
        pass.cells.push_back(std::move(cell));
    }
    return pass;
}

// Per bucket and row: replies, failures, the replies' time sum and count, and the largest time.
std::string passesSeriesSql()
{
    // Column 0 is the bucket number and each grid row adds five sums, so row 2 starts at column 6.
    // The WHERE clause keeps start_ms - ?1 from going negative; integer division would otherwise
    // round earlier passes into bucket 0.
    std::string sql = "SELECT (start_ms - ?1) / ?2 AS bucket";
    for (int row = 1; row <= GridRows; ++row)
        sql += ", sum(" + RowReplied(row) + "), sum(" + RowFailed(row) + "), sum(" + RowRttSum(row) + "), sum("
             + RowRttCount(row) + "), max(" + RowRttMax(row) + ")";
    return sql + " FROM passes WHERE start_ms >= ?1 GROUP BY bucket ORDER BY bucket";
}

// The same from the five-minute sums, for charts whose buckets are whole numbers of them.
std::string rollupSeriesSql()
{
    // Stored buckets count five-minute steps, so they are multiplied back to milliseconds first.
    // With ?1 = 3600000 and ?2 = 900000, stored bucket 15 is 4500000 ms and lands in chart bucket
    // 1. Dividing ?1 by the width is exact only because series() sends just multiples of it here.
    const std::string width = std::to_string(RollupMs);
    return "SELECT (bucket * " + width + " - ?1) / ?2 AS b, row, sum(replied), sum(failed), sum(rtt_sum),"
           " sum(rtt_count), coalesce(max(rtt_max), -1) FROM row_buckets WHERE bucket >= ?1 / " + width
         + " GROUP BY b, row ORDER BY row, b";
}

// One chart point from the five sums that start at `column`; none when the row was not tested.
std::optional<ChartPoint> pointAt(const Statement& st, int column, int row, std::int64_t start)
{
    const std::int64_t replied = st.integer(column), failed = st.integer(column + 1);
    if (replied + failed == 0)
        return std::nullopt;
    // The failed share and the number of tests: 4 replies and 1 failure give 0.2 of 5.
    ChartPoint point{row, start, std::nullopt, std::nullopt, double(failed) / double(replied + failed),
                     int(replied + failed)};
    // A reply may lack a time, so the mean divides by the timed replies and not by all of them.
    // With none timed, mean and maximum stay empty and the -1 placeholder never reaches the chart.
    if (const std::int64_t timed = st.integer(column + 3); timed > 0) {
        point.meanRttMs = st.real(column + 2) / double(timed);
        point.maxRttMs = st.real(column + 4);
    }
    return point;
}

} // namespace

Result<std::vector<PassRecord>> HistoryStore::passes(std::int64_t sinceMs) const
{
    // Declared before the statement and so destroyed after it: the statement is finalized while
    // this is still in force. The other queries keep the same order.
    const platform::ActingAs as(owner_);
    Statement st(db_, selectPassesSql());
    if (!st.valid())
        return {{}, SqliteError(StoreErrc::CannotReadPasses, db_)};
    st.bind(1, sinceMs);
    std::vector<PassRecord> found;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        found.push_back(passAt(st));
    // The loop also ends on a failure, so anything but SQLITE_DONE discards the rows read so far.
    if (rc != SQLITE_DONE)
        return {{}, SqliteError(StoreErrc::CannotReadPasses, db_)};
    return {std::move(found), {}};
}

Result<std::vector<VerdictAt>> HistoryStore::verdicts(std::int64_t sinceMs) const
{
    const platform::ActingAs as(owner_);
    Statement st(db_, "SELECT start_ms, end_ms, verdict FROM passes WHERE start_ms >= ? ORDER BY start_ms, id");
    if (!st.valid())
        return {{}, SqliteError(StoreErrc::CannotReadPasses, db_)};
    st.bind(1, sinceMs);
    std::vector<VerdictAt> found;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        found.push_back({st.integer(0), st.integer(1), verdictAt(st, 2)});
    if (rc != SQLITE_DONE)
        return {{}, SqliteError(StoreErrc::CannotReadPasses, db_)};
    return {std::move(found), {}};
}

// Reads verdicts from the last working pass before sinceMs, or from the very beginning if there is
// none, then drops outages that ended before sinceMs. One that began earlier but reaches into the
// period keeps its true start.
Result<std::vector<Outage>> HistoryStore::outages(std::int64_t sinceMs) const
{
    const platform::ActingAs as(owner_);
    // An outage still going on at `sinceMs` began after the last working pass before it.
    Statement working(db_, "SELECT max(start_ms) FROM passes WHERE start_ms < ? AND verdict IS NULL");
    if (!working.valid())
        return {{}, SqliteError(StoreErrc::CannotReadPasses, db_)};
    working.bind(1, sinceMs);
    std::int64_t from = sinceMs;
    if (working.step() == SQLITE_ROW && !working.null(0))
        from = working.integer(0);
    else
        from = INT64_MIN;
    Result<std::vector<VerdictAt>> passes = verdicts(from);
    if (!passes.ok())
        return {{}, passes.error};
    std::vector<Outage> found;
    for (const Outage& outage : FindOutages(passes.value))
        if (!outage.endMs || *outage.endMs >= sinceMs)
            found.push_back(outage);
    return {std::move(found), {}};
}

std::int64_t SpanMs(ChartSpan span)
{
    switch (span) {
    case ChartSpan::Hour: return 3600'000;
    case ChartSpan::Day: return 24 * 3600'000LL;
    case ChartSpan::Week: return 7 * 24 * 3600'000LL;
    }
    return 3600'000;
}

// About a hundred points on each chart.
std::int64_t BucketMs(ChartSpan span)
{
    // Gives 60 points for an hour, 96 for a day and 84 for a week. The day and week widths are
    // multiples of RollupMs and can use the five-minute sums; one minute is not, so the hour chart
    // reads the passes.
    switch (span) {
    case ChartSpan::Hour: return 60'000;
    case ChartSpan::Day: return 15 * 60'000;
    case ChartSpan::Week: return 2 * 3600'000;
    }
    return 60'000;
}

Result<std::vector<ChartPoint>> HistoryStore::series(ChartSpan span, std::int64_t nowMs) const
{
    const std::int64_t bucket = BucketMs(span);
    // Buckets on whole multiples of their width, so the same pass stays in the same bucket.
    const std::int64_t since = (nowMs - SpanMs(span)) / bucket * bucket;
    return series(since, bucket);
}

// The five-minute sums cannot be split, so both the width and the start must be multiples of
// RollupMs. A start at 12:03 would otherwise count passes from 12:00 on.
Result<std::vector<ChartPoint>> HistoryStore::series(std::int64_t sinceMs, std::int64_t bucketMs) const
{
    const platform::ActingAs as(owner_);
    if (bucketMs <= 0)
        return {{}, {StoreErrc::BadBucket}};
    // A store of the first version, opened to read, has no five-minute sums yet.
    if (bucketMs % RollupMs || sinceMs % RollupMs || version_ < 2)
        return seriesFromPasses(sinceMs, bucketMs);
    Statement st(db_, rollupSeriesSql());
    if (!st.valid())
        return {{}, SqliteError(StoreErrc::CannotReadChart, db_)};
    st.bind(1, sinceMs);
    st.bind(2, bucketMs);
    std::vector<ChartPoint> points;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (const auto point = pointAt(st, 2, int(st.integer(1)), sinceMs + st.integer(0) * bucketMs))
            points.push_back(*point);
    if (rc != SQLITE_DONE)
        return {{}, SqliteError(StoreErrc::CannotReadChart, db_)};
    return {std::move(points), {}};
}

Result<std::vector<ChartPoint>> HistoryStore::seriesFromPasses(std::int64_t sinceMs, std::int64_t bucketMs) const
{
    const platform::ActingAs as(owner_);
    if (bucketMs <= 0)
        return {{}, {StoreErrc::BadBucket}};
    Statement st(db_, passesSeriesSql());
    if (!st.valid())
        return {{}, SqliteError(StoreErrc::CannotReadChart, db_)};
    st.bind(1, sinceMs);
    st.bind(2, bucketMs);
    // The query gives all grid rows of one bucket together. They are gathered per row and joined
    // at the end, to match the row-then-time order of the five-minute query.
    std::vector<std::vector<ChartPoint>> rows(GridRows);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        for (int row = 1; row <= GridRows; ++row)
            if (const auto point = pointAt(st, 1 + (row - 1) * 5, row, sinceMs + st.integer(0) * bucketMs))
                rows[std::size_t(row - 1)].push_back(*point);
    if (rc != SQLITE_DONE)
        return {{}, SqliteError(StoreErrc::CannotReadChart, db_)};
    std::vector<ChartPoint> points;
    for (const auto& row : rows)
        points.insert(points.end(), row.begin(), row.end());
    return {std::move(points), {}};
}

} // namespace history
