#pragma once
// The History page's chart: per grid row a line of its mean round-trip time and marks of its loss
// on a second axis, outages shaded behind them, over the chosen span in local time.

#include "ui/history_source.h"

#include <QString>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

// Replaces what the chart shows.
void FillHistoryChart(QChart& chart, const ChartData& data, const RowNames& rows);

// The series' names.
QString LossSeriesName(const QString& row);
extern const QString OutageSeriesName;
