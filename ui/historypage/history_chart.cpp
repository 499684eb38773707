#include "ui/historypage/history_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

const QString OutageSeriesName = QStringLiteral("Outage");

namespace {

// One colour per row, told apart also by people who confuse red and green.
const std::array<QColor, GridRows + 1> RowColours = {
    QColor(),                 QColor(0x33, 0x33, 0x33), QColor(0x99, 0x99, 0x99),
    QColor(0xe6, 0x9f, 0x00), QColor(0x00, 0x72, 0xb2), QColor(0x56, 0xb4, 0xe9),
    QColor(0x00, 0x9e, 0x73), QColor(0xcc, 0x79, 0xa7), QColor(0xd5, 0x5e, 0x00)};

// Below this a time is measurement noise; a reply reported as 0 ms is drawn here.
constexpr double FastestRttMs = 0.01;

// Marks the texts over the outage bands, so the next fill finds and removes them.
constexpr int LabelKey = 0;
const QString OutageLabelTag = QStringLiteral("outage-label");

bool shownRow(int row)
{
    return row >= 1 && row <= GridRows;
}

// As many time labels as the plot's width holds apart: the page may be as narrow as the
// window's smallest size.
void fitTimeTicks(QDateTimeAxis* axis, const QRectF& plot)
{
    const double room = axis->format().startsWith(QLatin1String("ddd")) ? 110 : 75;
    // Before its first layout the chart has no plot to measure: five labels fit most widths.
    axis->setTickCount(plot.width() < room ? 5 : std::clamp(int(plot.width() / room) + 1, 3, 7));
}

// The chart's three axes, made on its first fill and kept: an axis removed from a shown chart
// leaves its labels behind in the scene.
struct Axes {
    QDateTimeAxis* time = nullptr;
    QLogValueAxis* rtt = nullptr;
    QValueAxis* loss = nullptr;
};

Axes axesOf(QChart& chart)
{
    Axes axes;
    for (QAbstractAxis* axis : chart.axes()) {
        if (auto* time = qobject_cast<QDateTimeAxis*>(axis))
            axes.time = time;
        else if (auto* rtt = qobject_cast<QLogValueAxis*>(axis))
            axes.rtt = rtt;
        else if (auto* loss = qobject_cast<QValueAxis*>(axis))
            axes.loss = loss;
    }
    if (!axes.time) {
        axes.time = new QDateTimeAxis;
        chart.addAxis(axes.time, Qt::AlignBottom);
        QObject::connect(&chart, &QChart::plotAreaChanged, axes.time,
                         [time = axes.time](const QRectF& plot) { fitTimeTicks(time, plot); });
    }
    if (!axes.rtt) {
        axes.rtt = new QLogValueAxis;
        axes.rtt->setTitleText(QStringLiteral("round-trip time (ms)"));
        axes.rtt->setBase(10);
        axes.rtt->setLabelFormat(QStringLiteral("%g"));
        axes.rtt->setMinorTickCount(8);
        axes.rtt->setMinorGridLineColor(QColor(0xee, 0xee, 0xee));
        chart.addAxis(axes.rtt, Qt::AlignLeft);
    }
    if (!axes.loss) {
        axes.loss = new QValueAxis;
        axes.loss->setTitleText(QStringLiteral("loss (%)"));
        axes.loss->setRange(0, 100);
        axes.loss->setLabelFormat(QStringLiteral("%.0f"));
        axes.loss->setTickCount(5);
        axes.loss->setGridLineVisible(false);
        chart.addAxis(axes.loss, Qt::AlignRight);
    }
    return axes;
}

void attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    chart.addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// The rows' time lines, broken where a row has no reply or no pass in a bucket, so a gap reads as
// one.
void addRoundTrips(QChart& chart, const ChartData& data, const RttRange& range, const RowNames& rows,
                   QAbstractAxis* x, QAbstractAxis* y)
{
    QLineSeries* piece = nullptr;
    int pieceRow = 0;
    std::int64_t lastBucket = 0;
    for (const history::ChartPoint& p : data.points) {
        if (!shownRow(p.row) || !p.meanRttMs) {
            piece = nullptr;
            continue;
        }
        if (!piece || pieceRow != p.row || p.bucketStartMs - lastBucket > data.bucketMs) {
            piece = new QLineSeries;
            piece->setName(rows[std::size_t(p.row)]);
            piece->setPen(QPen(RowColours[std::size_t(p.row)], 2));
            attach(chart, piece, x, y);
            pieceRow = p.row;
        }
        piece->append(double(p.bucketStartMs + data.bucketMs / 2), std::max(*p.meanRttMs, range.low));
        piece->setPointsVisible(piece->count() == 1);
        lastBucket = p.bucketStartMs;
    }
}

// Loss as marks on the right axis in the row's colour, only where a row lost something: a clean
// chart means no loss.
void addLoss(QChart& chart, const ChartData& data, const RowNames& rows, QAbstractAxis* x, QAbstractAxis* y)
{
    std::array<QScatterSeries*, GridRows + 1> series{};
    for (const history::ChartPoint& p : data.points) {
        if (!shownRow(p.row) || p.loss <= 0)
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

// The text over an outage band and where the band lies on the time axis.
struct BandLabel {
    QAreaSeries* band;
    QGraphicsSimpleTextItem* text;
    double from;
};

// Each band's layers at its top left, moved left where they would leave the plot; a text that
// would cover the one before it is left out (the band's tooltip and the table say it anyway).
void placeLabels(QChart& chart, const std::vector<BandLabel>& labels)
{
    const QRectF plot = chart.plotArea();
    double taken = -INFINITY;
    for (const BandLabel& l : labels) {
        const double width = l.text->boundingRect().width();
        const double left = chart.mapToPosition(QPointF(l.from, 100), l.band).x() + 3;
        const double x = std::max(plot.left() + 2, std::min(left, plot.right() - 2 - width));
        l.text->setPos(x, plot.top() + 2);
        const bool shown = !plot.isEmpty() && x >= taken + 8;
        l.text->setVisible(shown);
        if (shown)
            taken = x + width;
    }
}

// Per outage an area over the whole height, behind the lines, with the layers that failed in it.
void addOutages(QChart& chart, const ChartData& data, const TimeRange& range, QAbstractAxis* x, QAbstractAxis* y)
{
    std::vector<BandLabel> labels;
    for (std::size_t i = 0; i < data.outages.size(); ++i) {
        const history::Outage& o = data.outages[i];
        const double from = double(std::max(o.startMs, range.fromMs));
        const double to = double(std::min(o.endMs.value_or(range.toMs), range.toMs));
        if (to < from)
            continue;
        auto* upper = new QLineSeries;
        *upper << QPointF(from, 100) << QPointF(to, 100);
        auto* band = new QAreaSeries(upper);
        upper->setParent(band);
        band->setName(OutageSeriesName);
        band->setColor(QColor(0xd0, 0x00, 0x00, 0x30));
        band->setBorderColor(QColor(0xd0, 0x00, 0x00, 0x60));
        attach(chart, band, x, y);
        const QString layers = i < data.outageLayers.size() ? data.outageLayers[i] : QString();
        if (layers.isEmpty())
            continue;
        const QString tip = QStringLiteral("Outage: %1").arg(layers);
        QObject::connect(band, &QAreaSeries::hovered, band, [tip](const QPointF&, bool inside) {
            if (inside)
                QToolTip::showText(QCursor::pos(), tip);
            else
                QToolTip::hideText();
        });
        auto* text = new QGraphicsSimpleTextItem(layers, &chart);
        text->setData(LabelKey, OutageLabelTag);
        text->setBrush(QColor(0x90, 0x00, 0x00));
        text->setZValue(100);
        labels.push_back({band, text, from});
    }
    if (labels.empty())
        return;
    placeLabels(chart, labels);
    // Gone with the bands: the next fill removes them and their texts.
    QObject::connect(&chart, &QChart::plotAreaChanged, labels.front().band,
                     [&chart, labels] { placeLabels(chart, labels); });
}

double decade(double exponent)
{
    return std::pow(10.0, exponent);
}

} // namespace

QString LossSeriesName(const QString& row)
{
    return row + QStringLiteral(" loss");
}

TimeRange ChartTimeRange(const ChartData& data)
{
    std::int64_t first = INT64_MAX, last = INT64_MIN;
    for (const history::ChartPoint& p : data.points) {
        first = std::min(first, p.bucketStartMs);
        last = std::max(last, p.bucketStartMs + data.bucketMs);
    }
    for (const history::Outage& o : data.outages) {
        first = std::min(first, o.startMs);
        last = std::max(last, o.endMs.value_or(data.toMs));
    }
    first = std::max(first, data.fromMs);
    last = std::min(last, data.toMs);
    if (first >= last)
        return {data.fromMs, data.toMs};
    // A little room around the data, and never less than a few buckets.
    const std::int64_t margin = std::max((last - first) / 20, data.bucketMs / 2);
    first -= margin;
    last += margin;
    first = std::min(first, last - 5 * data.bucketMs);
    return {std::max(first, data.fromMs), std::min(last, data.toMs)};
}

RttRange ChartRttRange(const ChartData& data)
{
    double lowest = INFINITY, highest = 0;
    for (const history::ChartPoint& p : data.points)
        if (shownRow(p.row) && p.meanRttMs) {
            lowest = std::min(lowest, std::max(*p.meanRttMs, FastestRttMs));
            highest = std::max(highest, *p.meanRttMs);
        }
    if (std::isinf(lowest)) // no reply: an empty chart of the usual times
        return {1, 100};
    highest = std::max(highest, FastestRttMs);
    // A little slack against rounding: 0.001 is one decade, not two.
    const double low = std::max(FastestRttMs, decade(std::floor(std::log10(lowest) + 1e-9)));
    const double high = std::max(decade(std::ceil(std::log10(highest) - 1e-9)), low * 10);
    return {low, high};
}

std::vector<LegendEntry> ChartLegend(const ChartData& data, const RowNames& rows)
{
    std::array<bool, GridRows + 1> shown{};
    for (const history::ChartPoint& p : data.points)
        if (shownRow(p.row))
            shown[std::size_t(p.row)] = true;
    std::vector<LegendEntry> legend;
    for (int row = 1; row <= GridRows; ++row)
        if (shown[std::size_t(row)])
            legend.push_back({row, rows[std::size_t(row)], RowColours[std::size_t(row)]});
    return legend;
}

std::vector<LegendEntry> FillHistoryChart(QChart& chart, const ChartData& data, const RowNames& rows)
{
    chart.removeAllSeries();
    for (QGraphicsItem* item : chart.childItems())
        if (item->data(LabelKey) == OutageLabelTag)
            delete item;
    // The page lists the rows itself: the chart's own legend would list every piece and mark.
    chart.legend()->hide();
    const TimeRange time = ChartTimeRange(data);
    const RttRange rtt = ChartRttRange(data);
    const Axes axes = axesOf(chart);
    const std::int64_t width = time.toMs - time.fromMs;
    axes.time->setFormat(width > 2 * 24 * 3600'000LL ? QStringLiteral("ddd HH:mm")
                         : width > 10 * 60'000      ? QStringLiteral("HH:mm")
                                                    : QStringLiteral("HH:mm:ss"));
    axes.time->setRange(QDateTime::fromMSecsSinceEpoch(time.fromMs), QDateTime::fromMSecsSinceEpoch(time.toMs));
    fitTimeTicks(axes.time, chart.plotArea());
    axes.rtt->setRange(rtt.low, rtt.high);
    // The outages first, so that the lines are drawn over them.
    addOutages(chart, data, time, axes.time, axes.loss);
    addRoundTrips(chart, data, rtt, rows, axes.time, axes.rtt);
    addLoss(chart, data, rows, axes.time, axes.loss);
    return ChartLegend(data, rows);
}
