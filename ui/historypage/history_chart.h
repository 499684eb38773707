#pragma once
// The History page's chart: per grid row a line of its mean round-trip time and marks of its loss
// in the same colour on a second axis, outages shaded behind them with the layers that failed,
// over the time the data covers within the chosen span, in local time.

#include "ui/history_source.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <vector>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

// A row the chart shows, as the page's legend names it: one entry per row, for line and marks.
struct LegendEntry {
    int row = 0;
    QString name;
    QColor colour;

    bool operator==(const LegendEntry&) const = default;
};

// The time axis: the span's data with a little room on both sides, never more than the span.
struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;

    bool operator==(const TimeRange&) const = default;
};

// The round-trip axis, logarithmic: whole decades around the data, so 0.05 ms and 40 ms both
// read; a reply faster than `low` is drawn on it.
struct RttRange {
    double low = 0;
    double high = 0;

    bool operator==(const RttRange&) const = default;
};

TimeRange ChartTimeRange(const ChartData& data);
RttRange ChartRttRange(const ChartData& data);
std::vector<LegendEntry> ChartLegend(const ChartData& data, const RowNames& rows);

// Replaces what the chart shows; returns its legend, which the page shows beside it.
std::vector<LegendEntry> FillHistoryChart(QChart& chart, const ChartData& data, const RowNames& rows);

// The series' names.
QString LossSeriesName(const QString& row);
extern const QString OutageSeriesName;
