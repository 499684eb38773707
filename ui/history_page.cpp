/*
 * Shows the recorded tests of a chosen span as a chart and an outage table, and exports the passes
 * of that span as CSV. Showing the page or picking a span runs load(), which reads the store and
 * replaces both views. store() opens the file on first need and keeps it open until setStorePath()
 * names another path; while there is none to open, each call tries again. Loading reports through
 * the status label, exporting through error dialogs.
 */
#include "ui/history_page.h"

#include "history/export_format.h"
#include "platform/files/user_folder.h"
#include "ui/controls/dialogs.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <sstream>

namespace {

QString errorText(const history::StoreError& error)
{
    return QString::fromStdString(history::ErrorText(error));
}

QString localTime(std::int64_t utcMs)
{
    // Without a time zone argument fromMSecsSinceEpoch() gives local time, so the conversion from
    // UTC happens here.
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// Cuts to whole seconds, then shows the two largest units with the smaller one padded: 59999 ms
// gives "59 s", 125000 ms "2 min 05 s" and 3725000 ms "1 h 02 min", its last 5 seconds dropped.
QString DurationText(std::int64_t ms)
{
    const std::int64_t s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(s);
}

HistoryPage::HistoryPage(const RowNames& rows, QWidget* parent)
    : QWidget(parent), rows_(rows), path_(history::DefaultHistoryPath()), nowMs_(&history::NowMs)
{
    setObjectName(QStringLiteral("HistoryPage"));
    cboHistorySpan = new QComboBox(this);
    cboHistorySpan->setObjectName(QStringLiteral("cboHistorySpan"));
    // The span travels as the item's data, which span() casts back and setSpan() searches for, so
    // the wording of an entry can change without touching either.
    cboHistorySpan->addItem(QStringLiteral("Last hour"), int(history::ChartSpan::Hour));
    cboHistorySpan->addItem(QStringLiteral("Last day"), int(history::ChartSpan::Day));
    cboHistorySpan->addItem(QStringLiteral("Last week"), int(history::ChartSpan::Week));
    cboHistorySpan->setCurrentIndex(0); // the last hour: what a user who just saw a problem asks about
    // activated comes only from a user's choice, so setSpan() does not trigger a load.
    connect(cboHistorySpan, &QComboBox::activated, this, [this] { RunHandler([this] { load(); }); });
    lblHistoryStatus = new QLabel(this);
    lblHistoryStatus->setObjectName(QStringLiteral("lblHistoryStatus"));
    btnExportCsv = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    btnExportCsv->setObjectName(QStringLiteral("btnExportCsv"));
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { RunHandler([this] { exportCsv(); }); });

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(2, 2, 2, 2));
    // The view takes ownership of the chart, which is why it was created without a parent.
    chartHistory = new QChartView(chart, this);
    chartHistory->setObjectName(QStringLiteral("chartHistory"));
    chartHistory->setRenderHint(QPainter::Antialiasing);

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
    page->addWidget(new QLabel(QStringLiteral("Outages"), this));
    page->addWidget(tblOutages, 1);
}

HistoryPage::~HistoryPage() = default;

// An unchanged path keeps the open store. A new one closes it, and the next load or export opens
// the new file; the views stay as they are until then.
void HistoryPage::setStorePath(const std::string& path)
{
    if (path == path_)
        return;
    path_ = path;
    store_.reset();
}

history::ChartSpan HistoryPage::span() const
{
    return history::ChartSpan(cboHistorySpan->currentData().toInt());
}

// Only selects the entry. The span must be one of those listed, since findData() gives -1 for
// others and leaves nothing selected.
void HistoryPage::setSpan(history::ChartSpan span)
{
    cboHistorySpan->setCurrentIndex(cboHistorySpan->findData(int(span)));
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reads again: passes have come since.
    RunHandler([this] { load(); });
}

// Returns a pointer the page still owns, or null when the store cannot be read or does not exist
// yet. In both null cases the status label already says why, so callers need not report it there.
history::HistoryStore* HistoryPage::store()
{
    if (!store_) {
        // The page only reads: the window's writer makes, upgrades and sets aside the store.
        auto opened = history::HistoryStore::OpenReadOnly(path_);
        // exportCsv() takes a non-empty text here as a failed opening, so it is set anew on every
        // attempt.
        unreadable_ = errorText(opened.error);
        if (!opened.ok())
            say(QStringLiteral("No history: %1").arg(unreadable_));
        else if (!opened.value)
            say(QStringLiteral("No tests recorded yet"));
        store_ = std::move(opened.value);
    }
    return store_.get();
}

void HistoryPage::say(const QString& text)
{
    lblHistoryStatus->setText(text);
}

void HistoryPage::load()
{
    // The time is read once, so the chart's limits and both queries refer to the same moment.
    const std::int64_t now = nowMs_();
    ChartData data;
    data.toMs = now;
    data.fromMs = now - history::SpanMs(span());
    data.bucketMs = history::BucketMs(span());
    history::HistoryStore* opened = store();
    if (opened) {
        auto points = opened->series(span(), now);
        auto outages = opened->outages(data.fromMs);
        // Both reads must succeed before either is used, so the chart and the table are never
        // filled from half a result. If both fail, the error of the points is the one shown.
        if (!points.ok() || !outages.ok()) {
            say(QStringLiteral("No history: %1").arg(errorText(points.ok() ? outages.error : points.error)));
        } else {
            data.points = std::move(points.value);
            data.outages = std::move(outages.value);
            // The empty text clears a message left by an earlier load.
            say(data.points.empty() ? QStringLiteral("No tests recorded in this time") : QString());
        }
    }
    // Reached on failure too: the empty data then wipes what an earlier span or store had shown.
    FillHistoryChart(*chartHistory->chart(), data, rows_);
    showOutages(data.outages);
}

void HistoryPage::showOutages(const std::vector<history::Outage>& outages)
{
    tblOutages->setRowCount(0);
    // Newest first: the one a user asks about is usually the last.
    for (auto o = outages.rbegin(); o != outages.rend(); ++o) {
        // The count before the insertion is the index of the new last row, so rows follow the
        // order of the loop.
        const int row = tblOutages->rowCount();
        tblOutages->insertRow(row);
        tblOutages->setItem(row, 0, cell(localTime(o->startMs)));
        // An outage without an end time has not finished; its duration still comes from the
        // record.
        tblOutages->setItem(row, 1, cell(o->endMs ? localTime(*o->endMs) : QStringLiteral("still going on")));
        tblOutages->setItem(row, 2, cell(DurationText(o->durationMs)));
        tblOutages->setItem(row, 3, cell(QString::fromLatin1(diagnosis::LayerTitle(o->layer))));
    }
}

void HistoryPage::exportCsv()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    const QString path = AskSaveFileName(QStringLiteral("Export CSV"),
                                         QDir::home().filePath(QStringLiteral("netkestrel-history-%1.csv").arg(stamp)),
                                         QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty path ends the export without a message.
    if (path.isEmpty())
        return;
    history::HistoryStore* opened = store();
    // Only an unreadable store stops the export here; one that does not exist yet goes on with no
    // passes.
    if (!opened && !unreadable_.isEmpty()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + unreadable_);
        return;
    }
    // Nothing recorded yet exports the header alone.
    const auto passes = opened ? opened->passes(nowMs_() - history::SpanMs(span()))
                               : history::Result<std::vector<history::PassRecord>>{};
    if (!passes.ok()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + errorText(passes.error));
        return;
    }
    // The whole CSV is built in memory after the read has succeeded, so a failed read leaves an
    // existing file untouched.
    std::ostringstream csv;
    history::WritePassesCsv(csv, passes.value);
    // Under sudo -E the folder is most likely the user's: written as its owner and through no link.
    const QFileInfo target(path);
    // The path is split into folder and file name because the replacement works relative to the
    // folder's descriptor; folder must therefore live until that call returns.
    const platform::UserFolder folder(QFile::encodeName(target.absolutePath()).toStdString(),
                                      platform::UserFolder::OpenOnly);
    if (!folder.ok()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + QString::fromStdString(folder.error()));
        return;
    }
    // A result of zero means success; anything else is an error number for strerror().
    if (const int err = platform::ReplaceFileAt(folder.fd(), QFile::encodeName(target.fileName()).toStdString(), csv.str(), 0644))
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + path + QStringLiteral(": ")
                        + QString::fromLocal8Bit(std::strerror(err)));
}
