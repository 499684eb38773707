#pragma once
// The "History" page beside "IP Test" and "Preferences": the chart of the rows' round-trip time
// and loss over the last hour, day or week, the outages, and "Export CSV…". It lives in the
// module libnkhistorypage.so and shows what the program's source reads, when it is shown, never
// at start.

#include "ui/history_source.h"
#include "ui/historypage/history_chart.h"

#include <QWidget>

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
    HistoryPage(const RowNames& rows, HistorySource& source, QWidget* parent = nullptr);
    ~HistoryPage() override;

    history::ChartSpan span() const;
    void setSpan(history::ChartSpan span);
    // The rows the chart shows, as its legend lists them.
    const std::vector<LegendEntry>& legend() const { return legend_; }

    QComboBox* cboHistorySpan = nullptr;
    QLabel* lblHistoryStatus = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QChartView* chartHistory = nullptr;
    QLabel* lblHistoryLegend = nullptr;  // the rows shown, wrapped to the page's width
    QLabel* lblHistoryCaption = nullptr; // what the marks and bands mean
    QTableWidget* tblOutages = nullptr;

public slots:
    // Reads the store again and shows what it holds for the chosen span.
    void load();
    // Asks for a file and writes the span's passes into it as CSV.
    void exportCsv();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showOutages(const std::vector<OutageRow>& outages);
    void showLegend(std::vector<LegendEntry> legend);

    RowNames rows_;
    HistorySource& source_;
    std::vector<LegendEntry> legend_;
};
