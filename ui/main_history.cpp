#include "ui/Main.h"

#include "platform/modules/modules.h"
#include "session/pass_session.h"
#include "ui/history_reader.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The page and its chart live in a module of their own: a run that never opens the tab maps no
// Qt Charts. Loaded by the module rules (with raised privileges, only the installed root-owned
// file) and kept loaded.
QWidget* loadHistoryPage(const RowNames& rows, HistorySource& source)
{
    const platform::HMODULE module = platform::LoadLibraryA("historypage");
    const auto make = module ? reinterpret_cast<MakeHistoryPageProc>(platform::GetProcAddress(module, MakeHistoryPageName))
                             : nullptr;
    return make ? make(HistoryPageInterface, rows, source) : nullptr;
}

} // namespace

void TfrmMain::KeepHistory(const std::string& path)
{
    session_->keepHistory(path);
    historyPath_ = path;
    if (historyReader_)
        historyReader_->setStorePath(path);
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

HistoryReader& TfrmMain::historyReader()
{
    if (!historyReader_)
        historyReader_ = historyPath_ ? std::make_unique<HistoryReader>(*historyPath_) : std::make_unique<HistoryReader>();
    return *historyReader_;
}

QWidget* TfrmMain::historyPage()
{
    if (historyPage_)
        return historyPage_;
    RowNames rows;
    for (int row = 1; row <= GridRows; ++row)
        rows[std::size_t(row)] = QString::fromLatin1(GridRowNames[std::size_t(row)]);
    historyPage_ = loadHistoryPage(rows, historyReader());
    if (!historyPage_) {
        auto* missing = new QLabel(QStringLiteral("The history cannot be shown: its module %1 is missing or does not fit "
                                                  "this version of the program.")
                                       .arg(QString::fromStdString(platform::ModuleFileName("historypage"))));
        missing->setObjectName(QStringLiteral("lblHistoryMissing"));
        missing->setWordWrap(true);
        missing->setAlignment(Qt::AlignCenter);
        historyPage_ = missing;
    }
    tsHistory->layout()->addWidget(historyPage_);
    // The tab is already on screen when it first becomes current: the page is shown, and reads, now.
    if (tsHistory->isVisible())
        historyPage_->show();
    return historyPage_;
}
