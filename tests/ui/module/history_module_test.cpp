// The History page from its module, as the program loads it: neither the module nor Qt Charts is
// mapped until the History tab is first shown; then the page shows what the program's reader
// read, and its export asks through the program's own dialogs. This program links no Qt Charts.

#include "tests/ui/ui_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Whether a file whose name contains `name` is mapped into this process.
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(name);
}

} // namespace

using HistoryModuleTest = StateFolderWindowTest;

TEST_F(HistoryModuleTest, LoadedWhenTheTabIsFirstShown)
{
    window->show();
    window->PageControl1->setCurrentWidget(window->tsPreferences);
    EXPECT_FALSE(mapped("libQt6Charts")) << "Qt Charts mapped before the History tab was shown";
    EXPECT_FALSE(mapped("libnkhistorypage.so"));

    window->PageControl1->setCurrentWidget(window->tsHistory);
    auto* page = window->tsHistory->findChild<QWidget*>("HistoryPage");
    ASSERT_NE(page, nullptr) << "no page: is libnkhistorypage.so beside the test program?";
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(window->historyPage(), page);
    EXPECT_TRUE(mapped("libnkhistorypage.so"));
    EXPECT_TRUE(mapped("libQt6Charts"));
    EXPECT_NE(page->findChild<QWidget*>("chartHistory"), nullptr);

    auto* status = page->findChild<QLabel*>("lblHistoryStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().toStdString(), "No tests recorded yet");

    // The program's dialogs, not a copy of them in the module: the recording fake sees the ask.
    auto* exportCsv = page->findChild<QPushButton*>("btnExportCsv");
    ASSERT_NE(exportCsv, nullptr);
    exportCsv->click();
    EXPECT_EQ(dialogs.suggestedFiles.size(), 1);
    EXPECT_TRUE(dialogs.exceptions.isEmpty()) << dialogs.exceptions.join('\n').toStdString();
}
