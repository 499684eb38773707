#include "ui/Main.h"

#include "session/pass_session.h"
#include "ui/history_page.h"

#include <QTabWidget>

void TfrmMain::KeepHistory(const std::string& path)
{
    session_->keepHistory(path);
    tsHistory->setStorePath(path);
}

void TfrmMain::createHistoryPage()
{
    RowNames rows;
    for (int row = 1; row <= GridRows; ++row)
        rows[std::size_t(row)] = QString::fromLatin1(GridRowNames[std::size_t(row)]);
    tsHistory = new HistoryPage(rows);
    PageControl1->addTab(tsHistory, QStringLiteral("History"));
}
