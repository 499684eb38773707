#pragma once
// The "History" page beside "IP Test" and "Preferences": the chart of the rows' round-trip time
// and loss over the last hour, day or week, the outages, and "Export CSV…". Everything comes from
// the store's own aggregation, read when the page is shown, never at start.

#include "history/history_store.h"
#include "ui/history_chart.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

QT_BEGIN_NAMESPACE
class QChartView;
QT_END_NAMESPACE

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    HistoryPage(const RowNames& rows, QWidget* parent = nullptr);
    ~HistoryPage() override;

    void setStorePath(const std::string& path);
    // The clock the page reads "now" from; UTC milliseconds.
    void setClock(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

    history::ChartSpan span() const;
    void setSpan(history::ChartSpan span);
    // Reads the store again and shows what it holds for the chosen span.
    void load();
    // Asks for a file and writes the span's passes into it as CSV.
    void exportCsv();

    QComboBox* cboHistorySpan = nullptr;
    QLabel* lblHistoryStatus = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QChartView* chartHistory = nullptr;
    QTableWidget* tblOutages = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    history::HistoryStore* store();
    void showOutages(const std::vector<history::Outage>& outages);
    void say(const QString& text);

    RowNames rows_;
    std::string path_;
    std::unique_ptr<history::HistoryStore> store_;
    QString unreadable_; // why the store could not be opened, when it could not
    std::function<std::int64_t()> nowMs_;
};

// "1 h 05 min", "2 min 10 s", "40 s".
QString DurationText(std::int64_t ms);
