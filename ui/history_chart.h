#pragma once
// The History page's chart: per grid row a line of its mean round-trip time and marks of its loss
// on a second axis, outages shaded behind them, over the chosen span in local time.

#include "history/history_store.h"
#include "pingtest/pass_outcome.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

// The rows' names as the grid's labels show them, rows 1 to 8 (index 0 unused).
using RowNames = std::array<QString, GridRows + 1>;

struct ChartData {
    std::vector<history::ChartPoint> points; // row then time, as the store gives them
    std::vector<history::Outage> outages;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t bucketMs = 60'000;
};

// Replaces what the chart shows.
void FillHistoryChart(QChart& chart, const ChartData& data, const RowNames& rows);

// The series' names.
QString LossSeriesName(const QString& row);
extern const QString OutageSeriesName;
