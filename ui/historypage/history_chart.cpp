#include "ui/historypage/history_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <array>

const QString OutageSeriesName = QStringLiteral("Outage");

namespace {

// One colour per row, told apart also by people who confuse red and green.
const std::array<QColor, GridRows + 1> RowColours = {
    QColor(),                 QColor(0x33, 0x33, 0x33), QColor(0x99, 0x99, 0x99),
    QColor(0xe6, 0x9f, 0x00), QColor(0x00, 0x72, 0xb2), QColor(0x56, 0xb4, 0xe9),
    QColor(0x00, 0x9e, 0x73), QColor(0xcc, 0x79, 0xa7), QColor(0xd5, 0x5e, 0x00)};

QDateTimeAxis* timeAxis(const ChartData& data)
{
    auto* axis = new QDateTimeAxis;
    const bool week = data.toMs - data.fromMs > 2 * 24 * 3600'000LL;
    axis->setFormat(week ? QStringLiteral("ddd HH:mm") : QStringLiteral("HH:mm"));
    axis->setRange(QDateTime::fromMSecsSinceEpoch(data.fromMs), QDateTime::fromMSecsSinceEpoch(data.toMs));
    axis->setTickCount(7);
    return axis;
}

QValueAxis* valueAxis(const QString& title, double top, const char* format)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(0, top);
    axis->setLabelFormat(QString::fromLatin1(format));
    return axis;
}

void attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    chart.addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// The rows' time lines, broken where a row has no reply or no pass in a bucket, so a gap reads as
// one; only each row's first piece appears in the legend.
void addRoundTrips(QChart& chart, const ChartData& data, const RowNames& rows, QAbstractAxis* x, QAbstractAxis* y)
{
    std::array<bool, GridRows + 1> named{};
    QLineSeries* piece = nullptr;
    int pieceRow = 0;
    std::int64_t lastBucket = 0;
    for (const history::ChartPoint& p : data.points) {
        if (p.row < 1 || p.row > GridRows || !p.meanRttMs) {
            piece = nullptr;
            continue;
        }
        if (!piece || pieceRow != p.row || p.bucketStartMs - lastBucket > data.bucketMs) {
            piece = new QLineSeries;
            piece->setName(rows[std::size_t(p.row)]);
            piece->setPen(QPen(RowColours[std::size_t(p.row)], 2));
            attach(chart, piece, x, y);
            if (named[std::size_t(p.row)])
                chart.legend()->markers(piece).front()->setVisible(false);
            named[std::size_t(p.row)] = true;
            pieceRow = p.row;
        }
        piece->append(double(p.bucketStartMs + data.bucketMs / 2), *p.meanRttMs);
        piece->setPointsVisible(piece->count() == 1);
        lastBucket = p.bucketStartMs;
    }
}

// Loss as marks on the right axis, only where a row lost something: a clean chart means no loss.
void addLoss(QChart& chart, const ChartData& data, const RowNames& rows, QAbstractAxis* x, QAbstractAxis* y)
{
    std::array<QScatterSeries*, GridRows + 1> series{};
    for (const history::ChartPoint& p : data.points) {
        if (p.row < 1 || p.row > GridRows || p.loss <= 0)
            continue;
        QScatterSeries*& s = series[std::size_t(p.row)];
        if (!s) {
            s = new QScatterSeries;
            s->setName(LossSeriesName(rows[std::size_t(p.row)]));
            s->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            s->setMarkerSize(7);
            s->setColor(RowColours[std::size_t(p.row)]);
            s->setBorderColor(RowColours[std::size_t(p.row)].darker());
            attach(chart, s, x, y);
        }
        s->append(double(p.bucketStartMs + data.bucketMs / 2), p.loss * 100);
    }
}

// One area over the whole height for every outage in the span, behind the lines.
void addOutages(QChart& chart, const ChartData& data, double top, QAbstractAxis* x, QAbstractAxis* y)
{
    if (data.outages.empty())
        return;
    auto* upper = new QLineSeries;
    for (const history::Outage& o : data.outages) {
        const double from = double(std::max(o.startMs, data.fromMs));
        const double to = double(std::min(o.endMs.value_or(data.toMs), data.toMs));
        if (to < from)
            continue;
        *upper << QPointF(from, 0) << QPointF(from, top) << QPointF(to, top) << QPointF(to, 0);
    }
    auto* area = new QAreaSeries(upper);
    upper->setParent(area);
    area->setName(OutageSeriesName);
    area->setColor(QColor(0xd0, 0x00, 0x00, 0x30));
    area->setBorderColor(QColor(0xd0, 0x00, 0x00, 0x60));
    attach(chart, area, x, y);
}

} // namespace

QString LossSeriesName(const QString& row)
{
    return row + QStringLiteral(" loss");
}

void FillHistoryChart(QChart& chart, const ChartData& data, const RowNames& rows)
{
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    QDateTimeAxis* x = timeAxis(data);
    QValueAxis* rtt = valueAxis(QStringLiteral("round-trip time (ms)"), 1, "%.0f");
    QValueAxis* loss = valueAxis(QStringLiteral("loss (%)"), 100, "%.0f");
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(rtt, Qt::AlignLeft);
    chart.addAxis(loss, Qt::AlignRight);
    // The outages first, so that the lines are drawn over them.
    double highest = 0;
    for (const history::ChartPoint& p : data.points)
        highest = std::max(highest, p.meanRttMs.value_or(0));
    rtt->setRange(0, std::max(10.0, highest * 1.15));
    rtt->applyNiceNumbers();
    addOutages(chart, data, rtt->max(), x, rtt);
    addRoundTrips(chart, data, rows, x, rtt);
    addLoss(chart, data, rows, x, loss);
}
