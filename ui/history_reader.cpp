/*
 * Turns the history store's records into texts and chart data ready to show, and writes a span's
 * passes to a CSV file the user picks. Reading and exporting both get the store through one lazy
 * opener, which keeps it open between calls and leaves the reason behind when opening fails. Spans
 * are measured back from a replaceable clock. Store errors arrive as values: a read puts them into
 * the status text, an export shows them in a dialog.
 */
#include "ui/history_reader.h"

#include "history/export_format.h"
#include "platform/files/user_folder.h"
#include "ui/controls/dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sstream>

namespace {

QString errorText(const history::StoreError& error)
{
    return QString::fromStdString(history::ErrorText(error));
}

QString localTime(std::int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString layersText(const history::Outage& outage)
{
    return QString::fromStdString(history::JoinLayers(outage.layers, diagnosis::LayerTitle, ", then "));
}

// Walks the outages backwards, so the last one the store gave becomes the table's first line. An
// outage without an end time gets words in place of a time.
std::vector<OutageRow> outageRows(const std::vector<history::Outage>& outages)
{
    std::vector<OutageRow> rows;
    for (auto o = outages.rbegin(); o != outages.rend(); ++o)
        rows.push_back({localTime(o->startMs), o->endMs ? localTime(*o->endMs) : QStringLiteral("still going on"),
                        DurationText(o->durationMs), layersText(*o)});
    return rows;
}

} // namespace

// Rounds down and shows at most two units, the smaller padded to two digits: 3,900,000 ms is 3900
// s and reads "1 h 05 min", 130,500 ms reads "2 min 10 s". Hours do not roll over into days, so 25
// hours read "25 h 00 min".
QString DurationText(std::int64_t ms)
{
    const std::int64_t s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(s);
}

HistoryReader::HistoryReader(std::string path) : path_(std::move(path)), nowMs_(&history::NowMs) {}

HistoryReader::~HistoryReader() = default;

void HistoryReader::setStorePath(const std::string& path)
{
    if (path == path_)
        return;
    path_ = path;
    store_.reset();
}

// A failed or empty opening is not remembered: store_ stays null, so the next call tries again and
// can find a store made meanwhile. `status` is written just when null is returned.
history::HistoryStore* HistoryReader::store(QString& status)
{
    if (!store_) {
        // The page only reads: the window's writer makes, upgrades and sets aside the store.
        auto opened = history::HistoryStore::OpenReadOnly(path_);
        // exportCsv tells a failed opening from a store that is not there yet by whether this text
        // is empty.
        unreadable_ = errorText(opened.error);
        if (!opened.ok())
            status = QStringLiteral("No history: %1").arg(unreadable_);
        else if (!opened.value)
            status = QStringLiteral("No tests recorded yet");
        store_ = std::move(opened.value);
    }
    return store_.get();
}

HistoryShown HistoryReader::read(history::ChartSpan span)
{
    // Read once, so that the chart's range, its points and the outages share the same "now".
    const std::int64_t now = nowMs_();
    HistoryShown shown;
    ChartData& data = shown.chart;
    data.toMs = now;
    data.fromMs = now - history::SpanMs(span);
    data.bucketMs = history::BucketMs(span);
    history::HistoryStore* opened = store(shown.status);
    if (!opened)
        return shown;
    auto points = opened->series(span, now);
    auto outages = opened->outages(data.fromMs);
    // One failed query discards both results; if both fail, the points' error is the one shown.
    if (!points.ok() || !outages.ok()) {
        shown.status = QStringLiteral("No history: %1").arg(errorText(points.ok() ? outages.error : points.error));
        return shown;
    }
    data.points = std::move(points.value);
    data.outages = std::move(outages.value);
    // Matched to data.outages by index, so both must keep the same order; just the table's rows
    // are reversed.
    for (const history::Outage& o : data.outages)
        data.outageLayers.push_back(layersText(o));
    shown.outages = outageRows(data.outages);
    shown.status = data.points.empty() ? QStringLiteral("No tests recorded in this time") : QString();
    return shown;
}

void HistoryReader::exportCsv(history::ChartSpan span)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    const QString path = AskSaveFileName(QStringLiteral("Export CSV"),
                                         QDir::home().filePath(QStringLiteral("netkestrel-history-%1.csv").arg(stamp)),
                                         QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    QString status;
    history::HistoryStore* opened = store(status);
    if (!opened && !unreadable_.isEmpty()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + unreadable_);
        return;
    }
    // Nothing recorded yet exports the header alone.
    const auto passes = opened ? opened->passes(nowMs_() - history::SpanMs(span))
                               : history::Result<std::vector<history::PassRecord>>{};
    if (!passes.ok()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + errorText(passes.error));
        return;
    }
    // The whole text is built in memory before the target folder is opened.
    std::ostringstream csv;
    history::WritePassesCsv(csv, passes.value);
    // Under sudo -E the folder is most likely the user's: written as its owner and through no link.
    const QFileInfo target(path);
    const platform::UserFolder folder(QFile::encodeName(target.absolutePath()).toStdString(),
                                      platform::UserFolder::OpenOnly);
    if (!folder.ok()) {
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + QString::fromStdString(folder.error()));
        return;
    }
    if (const int err = platform::ReplaceFileAt(folder.fd(), QFile::encodeName(target.fileName()).toStdString(), csv.str(), 0644))
        ShowErrorDialog(QStringLiteral("Could not export the history\r") + path + QStringLiteral(": ")
                        + QString::fromLocal8Bit(std::strerror(err)));
}

void HistoryReader::run(const std::function<void()>& handler)
{
    RunHandler(handler);
}
