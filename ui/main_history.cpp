#include "ui/Main.h"

#include "ui/history_page.h"
#include "ui/pass_log.h"

#include <QLabel>
#include <QTabWidget>

void TfrmMain::KeepHistory(const std::string& path)
{
    delete FPassLog;
    FPassLog = new PassLog(*this, path);
    tsHistory->setStorePath(path);
}

void TfrmMain::createHistoryPage()
{
    // The rows as the grid's labels name them.
    const RowNames rows = {QString(),       Label6->text(), Label5->text(), Label1->text(), Label8->text(),
                           Label2->text(), Label3->text(), Label9->text(), Label10->text()};
    tsHistory = new HistoryPage(rows);
    PageControl1->addTab(tsHistory, QStringLiteral("History"));
}
