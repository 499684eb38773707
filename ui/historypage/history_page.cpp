/*
 * Lays out the history page and fills it from a source object that does the reading and exporting.
 * Showing the page or picking another span calls load, which asks the source for one result and
 * spreads it over the status label, chart, legend and outage table. These handlers go through the
 * source's run, so the program deals with their exceptions. The chosen span lives in the combo box
 * alone; load and export both take it from there.
 */
#include "ui/historypage/history_page.h"

#include "ui/historypage/history_chart.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The flags leave out the editable one, so a cell can be selected but not changed. The table takes
// ownership of the item in setItem.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// `source` is an abstract class kept by reference, so it must outlive the page. The child widgets
// belong to the page through Qt's parent links, which is why the destructor deletes nothing
// itself.
HistoryPage::HistoryPage(const RowNames& rows, HistorySource& source, QWidget* parent)
    : QWidget(parent), rows_(rows), source_(source)
{
    setObjectName(QStringLiteral("HistoryPage"));
    cboHistorySpan = new QComboBox(this);
    cboHistorySpan->setObjectName(QStringLiteral("cboHistorySpan"));
    cboHistorySpan->addItem(QStringLiteral("Last hour"), int(history::ChartSpan::Hour));
    cboHistorySpan->addItem(QStringLiteral("Last day"), int(history::ChartSpan::Day));
    cboHistorySpan->addItem(QStringLiteral("Last week"), int(history::ChartSpan::Week));
    cboHistorySpan->setCurrentIndex(0); // the last hour: what a user who just saw a problem asks about
    // activated fires when the user picks an entry, not when code sets the index, so neither the
    // line above nor setSpan starts a load.
    connect(cboHistorySpan, &QComboBox::activated, this, [this] { source_.run([this] { load(); }); });
    lblHistoryStatus = new QLabel(this);
    lblHistoryStatus->setObjectName(QStringLiteral("lblHistoryStatus"));
    btnExportCsv = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    btnExportCsv->setObjectName(QStringLiteral("btnExportCsv"));
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { source_.run([this] { exportCsv(); }); });

    auto* chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chartHistory = new QChartView(chart, this);
    chartHistory->setObjectName(QStringLiteral("chartHistory"));
    chartHistory->setRenderHint(QPainter::Antialiasing);
    chartHistory->setMinimumHeight(140);
    // The legend as a label of its own: it wraps to any width, where the chart's own would cut
    // entries off.
    lblHistoryLegend = new QLabel(this);
    lblHistoryLegend->setObjectName(QStringLiteral("lblHistoryLegend"));
    lblHistoryLegend->setTextFormat(Qt::RichText);
    lblHistoryLegend->setWordWrap(true);
    lblHistoryCaption = new QLabel(QStringLiteral("Lines: mean round-trip time (left, logarithmic). Squares in a "
                                                  "row's colour: replies it lost (right). Red: outages, with the "
                                                  "layers that failed."),
                                   this);
    lblHistoryCaption->setObjectName(QStringLiteral("lblHistoryCaption"));
    lblHistoryCaption->setWordWrap(true);
    QFont small = lblHistoryCaption->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    lblHistoryCaption->setFont(small);
    lblHistoryCaption->setForegroundRole(QPalette::PlaceholderText);

    tblOutages = new QTableWidget(0, 4, this);
    tblOutages->setObjectName(QStringLiteral("tblOutages"));
    tblOutages->setHorizontalHeaderLabels({QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Duration"),
                                           QStringLiteral("Layer")});
    tblOutages->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblOutages->verticalHeader()->setVisible(false);
    tblOutages->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Show"), this));
    bar->addWidget(cboHistorySpan);
    bar->addWidget(lblHistoryStatus, 1);
    bar->addWidget(btnExportCsv);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->addLayout(bar);
    page->addWidget(chartHistory, 3);
    page->addWidget(lblHistoryLegend);
    page->addWidget(lblHistoryCaption);
    page->addWidget(new QLabel(QStringLiteral("Outages"), this));
    page->addWidget(tblOutages, 1);
}

HistoryPage::~HistoryPage() = default;

history::ChartSpan HistoryPage::span() const
{
    return history::ChartSpan(cboHistorySpan->currentData().toInt());
}

// Finds the entry by its stored value, not its position. It does not reload: on a page already
// visible, the caller must call load to see the new span.
void HistoryPage::setSpan(history::ChartSpan span)
{
    cboHistorySpan->setCurrentIndex(cboHistorySpan->findData(int(span)));
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reads again: passes have come since.
    source_.run([this] { load(); });
}

void HistoryPage::load()
{
    // Everything is read before a widget changes, so an exception from the source leaves the
    // earlier content in place.
    const HistoryShown shown = source_.read(span());
    lblHistoryStatus->setText(shown.status);
    showLegend(FillHistoryChart(*chartHistory->chart(), shown.chart, rows_));
    showOutages(shown.outages);
}

void HistoryPage::showLegend(std::vector<LegendEntry> legend)
{
    legend_ = std::move(legend);
    // Within an entry no break; between entries the label wraps.
    QStringList entries;
    // Escaping comes before the spaces are replaced, or the ampersands of the inserted entities
    // would be escaped too. Both values go into one arg call, so a name containing "%1" is not
    // filled in again.
    for (const LegendEntry& e : legend_)
        entries << QStringLiteral("<span style=\"color:%1\">&#9644;</span>&nbsp;%2")
                       .arg(e.colour.name(), e.name.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    // The separator ends in a plain space, which gives the label its place to wrap.
    lblHistoryLegend->setText(entries.join(QStringLiteral("&nbsp;&nbsp; ")));
    lblHistoryLegend->setVisible(!legend_.empty());
}

void HistoryPage::showOutages(const std::vector<OutageRow>& outages)
{
    // Dropping all rows deletes their items. New rows are appended in the order given; the table's
    // sorting must stay off, or setting one cell could move the row before its others are filled.
    tblOutages->setRowCount(0);
    for (const OutageRow& o : outages) {
        const int row = tblOutages->rowCount();
        tblOutages->insertRow(row);
        tblOutages->setItem(row, 0, cell(o.start));
        tblOutages->setItem(row, 1, cell(o.end));
        tblOutages->setItem(row, 2, cell(o.duration));
        tblOutages->setItem(row, 3, cell(o.layer));
    }
}

void HistoryPage::exportCsv()
{
    source_.exportCsv(span());
}
