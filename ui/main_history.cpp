#include "ui/Main.h"

#include "session/pass_session.h"
#include "ui/history_page.h"

#include <QTabWidget>
#include <QVBoxLayout>

void TfrmMain::KeepHistory(const std::string& path)
{
    session_->keepHistory(path);
    historyPath_ = path;
    if (historyPage_)
        historyPage_->setStorePath(path);
}

// Most runs never open the History tab: its chart and store cost memory only once it is shown.
void TfrmMain::createHistoryPage()
{
    tsHistory = new QWidget;
    tsHistory->setObjectName(QStringLiteral("tsHistory"));
    auto* layout = new QVBoxLayout(tsHistory);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(tsHistory, QStringLiteral("History"));
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == tsHistory)
            historyPage();
    });
}

HistoryPage* TfrmMain::historyPage()
{
    if (historyPage_)
        return historyPage_;
    RowNames rows;
    for (int row = 1; row <= GridRows; ++row)
        rows[std::size_t(row)] = QString::fromLatin1(GridRowNames[std::size_t(row)]);
    historyPage_ = new HistoryPage(rows);
    if (historyPath_)
        historyPage_->setStorePath(*historyPath_);
    tsHistory->layout()->addWidget(historyPage_);
    // The tab is already on screen when it first becomes current: the page is shown, and reads, now.
    if (tsHistory->isVisible())
        historyPage_->show();
    return historyPage_;
}
