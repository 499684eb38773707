// The History page over a store built in a temporary state folder: made and read only when shown, the
// chart's series per row with its gaps, loss and outages, the outage table, the span selector,
// and "Export CSV…".

#include "tests/ui/ui_fixture.h"

#include "history/export_format.h"
#include "history/history_store.h"
#include "tests/support/store_error_printer.h"
#include "tests/support/users_home.h"
#include "tests/ui/in_process_history_page.h"
#include "ui/history_reader.h"
#include "ui/historypage/history_page.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <sstream>

namespace {

// A fixed "now" on a whole minute, so every pass keeps its bucket.
constexpr std::int64_t Now = 1'797'000'000'000LL;
constexpr std::int64_t Minute = 60'000;

const char* const Targets[9] = {"", "127.0.0.1", "198.18.1.143", "kestrel-pc", "198.18.1.1",
                                "198.18.1.2", "", "198.18.1.2", "example.lab"};

// A pass at `minutesAgo`: every tested row replies in (row * 10 + minutesAgo % 3) ms, except the
// gateway, which fails when `gatewayDown`.
history::PassRecord passAt(int minutesAgo, bool gatewayDown)
{
    history::PassRecord pass;
    pass.startMs = Now - minutesAgo * Minute + 5'000;
    pass.endMs = pass.startMs + 1'500;
    pass.kind = history::PassKind::Automatic;
    pass.adapter = "lan0";
    pass.layers.fill(diagnosis::State::Ok);
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            history::CellRecord cell{row, column, Targets[row], history::CellState::Replied,
                                     double(row * 10 + minutesAgo % 3)};
            if (*Targets[row] == '\0') {
                cell.state = history::CellState::NotApplicable;
                cell.rttMs.reset();
            } else if (row == 4 && gatewayDown) {
                cell.state = history::CellState::Failed;
                cell.rttMs.reset();
            }
            pass.cells.push_back(cell);
        }
    if (gatewayDown) {
        pass.layers[std::size_t(diagnosis::Layer::Gateway)] = diagnosis::State::Failed;
        pass.verdict = diagnosis::Layer::Gateway;
    }
    return pass;
}

// The window with the store's folder in a temporary state folder; the History page not made yet.
class HistoryTabTest : public StateFolderWindowTest {
protected:
    // Two hours ago one pass; in the last 50 minutes a pass each minute, the gateway down from
    // 40 to 36 minutes ago and again for the last 3.
    void fill(const std::string& path = history::DefaultHistoryPath())
    {
        auto store = history::HistoryStore::Open(path);
        ASSERT_TRUE(store.ok()) << store.error;
        ASSERT_EQ(store.value->append(passAt(120, false)), history::StoreError{});
        for (int ago = 50; ago >= 1; --ago)
            ASSERT_EQ(store.value->append(passAt(ago, (ago <= 40 && ago >= 36) || ago <= 3)), history::StoreError{});
    }

    nk_test::InProcessHistoryPage module;
};

class HistoryPageTest : public HistoryTabTest {
protected:
    void SetUp() override
    {
        HistoryTabTest::SetUp();
        page = qobject_cast<HistoryPage*>(window->historyPage());
        ASSERT_NE(page, nullptr);
        window->historyReader().setClock([] { return Now; });
    }

    QList<QAbstractSeries*> series() const { return page->chartHistory->chart()->series(); }

    template <class S>
    QList<S*> named(const QString& name) const
    {
        QList<S*> found;
        for (QAbstractSeries* s : series())
            if (auto* typed = qobject_cast<S*>(s); typed && s->name() == name)
                found << typed;
        return found;
    }

    QString outageCell(int row, int column) const { return page->tblOutages->item(row, column)->text(); }

    HistoryPage* page = nullptr;
};

QString localTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

// The chart and the store cost memory most runs never use: the tab is there from the start, its
// page is made when the tab is first shown, reads the store the window keeps, and is made once.
TEST_F(HistoryTabTest, IsTheThirdTabAndItsPageIsMadeWhenFirstShown)
{
    const std::string kept = state.filePath("kept.sqlite").toStdString();
    fill(kept);
    ASSERT_EQ(window->PageControl1->count(), 3);
    EXPECT_EQ(window->PageControl1->tabText(0), "IP Test");
    EXPECT_EQ(window->PageControl1->tabText(1), "Preferences");
    EXPECT_EQ(window->PageControl1->tabText(2), "History");
    EXPECT_EQ(window->PageControl1->widget(2), window->tsHistory);

    window->KeepHistory(kept);
    window->show();
    EXPECT_EQ(window->findChild<HistoryPage*>(), nullptr) << "made at start";
    window->PageControl1->setCurrentWidget(window->tsHistory);
    auto* made = window->tsHistory->findChild<HistoryPage*>();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(window->historyPage(), made) << "made twice";

    window->historyReader().setClock([] { return Now; });
    made->setSpan(history::ChartSpan::Hour);
    window->PageControl1->setCurrentIndex(0);
    window->PageControl1->setCurrentWidget(window->tsHistory);
    const QList<QAbstractSeries*> read = made->chartHistory->chart()->series();
    EXPECT_FALSE(read.isEmpty()) << "the page did not read the store the window keeps";
    EXPECT_EQ(window->findChildren<HistoryPage*>().size(), 1);
}

TEST_F(HistoryPageTest, ChartHasALinePerRowLossAndOutages)
{
    fill();
    page->setSpan(history::ChartSpan::Hour);
    window->show();
    window->PageControl1->setCurrentWidget(window->tsHistory);
    QCoreApplication::processEvents(); // the legend lays its markers out

    for (const char* row : {"Loop Back", "Local IP Address", "Host Name", "DNS 1", "DHCP Server", "Target URL"}) {
        const QList<QLineSeries*> lines = named<QLineSeries>(row);
        ASSERT_EQ(lines.size(), 1) << row << ": one unbroken line";
        EXPECT_EQ(lines.front()->count(), 50) << row;
    }
    EXPECT_TRUE(named<QLineSeries>("DNS 2").isEmpty()) << "a row never tested has no line";

    // The gateway's line breaks where it did not reply: 50..41, 35..4.
    const QList<QLineSeries*> gateway = named<QLineSeries>("Gateway");
    ASSERT_EQ(gateway.size(), 2);
    EXPECT_EQ(gateway[0]->count(), 10);
    EXPECT_EQ(gateway[1]->count(), 32);
    int visibleMarkers = 0;
    for (QLineSeries* piece : gateway)
        visibleMarkers += page->chartHistory->chart()->legend()->markers(piece).front()->isVisible() ? 1 : 0;
    EXPECT_EQ(visibleMarkers, 1) << "the row once in the legend";
    // 50 minutes ago the replies took 40 + 50 % 3 = 42 ms, in the middle of its minute.
    EXPECT_EQ(gateway[0]->at(0), QPointF(double(Now - 50 * Minute + Minute / 2), 42.0));

    const QList<QScatterSeries*> loss = named<QScatterSeries>("Gateway loss");
    ASSERT_EQ(loss.size(), 1);
    EXPECT_EQ(loss.front()->count(), 8);
    EXPECT_EQ(loss.front()->at(0).y(), 100.0);
    EXPECT_TRUE(named<QScatterSeries>("Loop Back loss").isEmpty()) << "no loss, no marks";

    const QList<QAreaSeries*> outages = named<QAreaSeries>("Outage");
    ASSERT_EQ(outages.size(), 1);
    EXPECT_EQ(outages.front()->upperSeries()->count(), 8) << "four corners per outage";
}

TEST_F(HistoryPageTest, OutageTableNewestFirst)
{
    fill();
    page->setSpan(history::ChartSpan::Hour);
    page->load();
    ASSERT_EQ(page->tblOutages->rowCount(), 2);
    EXPECT_EQ(page->tblOutages->horizontalHeaderItem(0)->text(), "Start");
    EXPECT_EQ(page->tblOutages->horizontalHeaderItem(3)->text(), "Layer");

    EXPECT_EQ(outageCell(0, 0), localTime(Now - 3 * Minute + 5'000));
    EXPECT_EQ(outageCell(0, 1), "still going on");
    EXPECT_EQ(outageCell(0, 3), "Gateway");

    EXPECT_EQ(outageCell(1, 0), localTime(Now - 40 * Minute + 5'000));
    EXPECT_EQ(outageCell(1, 1), localTime(Now - 35 * Minute + 5'000)) << "ends at the next working pass";
    EXPECT_EQ(outageCell(1, 2), "5 min 00 s");
    EXPECT_EQ(outageCell(1, 3), "Gateway");
}

TEST_F(HistoryPageTest, TheSpanSelectorReadsAgain)
{
    fill();
    page->setSpan(history::ChartSpan::Hour);
    page->load();
    EXPECT_EQ(named<QLineSeries>("Loop Back").front()->count(), 50);

    page->cboHistorySpan->setCurrentIndex(page->cboHistorySpan->findText("Last day"));
    emit page->cboHistorySpan->activated(page->cboHistorySpan->currentIndex());
    // 15-minute buckets: the pass two hours ago and the last 50 minutes' four or five buckets.
    const QList<QLineSeries*> day = named<QLineSeries>("Loop Back");
    ASSERT_EQ(day.size(), 2) << "the two hours without passes break the line";
    EXPECT_EQ(day[0]->count(), 1);
}

TEST_F(HistoryPageTest, ExportsTheSpansPassesAsTheHistoryCommandDoes)
{
    fill();
    page->setSpan(history::ChartSpan::Hour);
    const QString file = state.filePath("export.csv");
    dialogs.saveAs = file;
    page->btnExportCsv->click();
    ASSERT_EQ(dialogs.suggestedFiles.size(), 1);
    EXPECT_TRUE(dialogs.suggestedFiles.front().endsWith(".csv"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const std::string csv = written.readAll().toStdString();
    auto store = history::HistoryStore::Open(history::DefaultHistoryPath());
    const auto lastHour = store.value->passes(Now - 3600'000);
    ASSERT_EQ(lastHour.value.size(), 50u) << "the pass two hours ago is not in the span";
    std::ostringstream expected;
    history::WritePassesCsv(expected, lastHour.value);
    EXPECT_EQ(csv, expected.str());
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 50 * 24) << "a header and a line per cell";
}

TEST_F(HistoryPageTest, ExportCancelledOrUnwritable)
{
    fill();
    page->btnExportCsv->click(); // the fake answers "cancel"
    EXPECT_TRUE(dialogs.errors.isEmpty());

    dialogs.saveAs = state.filePath("no-such-folder/export.csv");
    page->btnExportCsv->click();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.front().startsWith("Could not export the history\r")) << dialogs.errors.front().toStdString();
    EXPECT_FALSE(QFile::exists(dialogs.saveAs));
}

// Root exporting into a user's folder (sudo -E): a link planted at the chosen name is replaced by
// the user's own file, and what it pointed at stays as it was.
TEST_F(HistoryPageTest, ExportAsRootReplacesALinkAtTheChosenName)
{
    nk_test::UsersHome users;
    if (!users.made())
        GTEST_SKIP() << "skipped: only root can write for another user";
    fill();
    const std::string rootsFile = users.beside("root's file");
    WriteFileBytes(rootsFile, "root's own");
    const std::string chosen = users.home + "/export.csv";
    ASSERT_EQ(::symlink(rootsFile.c_str(), chosen.c_str()), 0);
    dialogs.saveAs = QString::fromStdString(chosen);
    page->btnExportCsv->click();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(rootsFile), "root's own");
    struct stat st {};
    ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, nk_test::kNobody);
    EXPECT_TRUE(ReadFileBytes(chosen).starts_with("start,end,kind,")) << ReadFileBytes(chosen);
}

TEST_F(HistoryPageTest, AStoreThatCannotBeOpenedLeavesThePageEmptyAndSaysWhy)
{
    QFile blocker(state.filePath("netkestrel"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the store's folder should be
    blocker.close();
    page->load();
    EXPECT_TRUE(page->lblHistoryStatus->text().startsWith("No history: ")) << page->lblHistoryStatus->text().toStdString();
    EXPECT_TRUE(series().isEmpty());
    EXPECT_EQ(page->tblOutages->rowCount(), 0);
    EXPECT_TRUE(dialogs.exceptions.isEmpty());
}

// The page only reads: a missing store stays missing, and a damaged one stays byte for byte as
// it is, for the writer to set aside.
TEST_F(HistoryPageTest, ReadsWithoutCreatingOrSettingAside)
{
    page->load();
    EXPECT_EQ(page->lblHistoryStatus->text().toStdString(), "No tests recorded yet");
    EXPECT_FALSE(QFileInfo::exists(state.filePath("netkestrel"))) << "showing the page made the store's folder";

    ASSERT_TRUE(QDir(state.path()).mkdir("netkestrel"));
    const QString path = state.filePath("netkestrel/history.sqlite");
    const QByteArray garbage(4096, 'Z');
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(garbage);
    damaged.close();
    page->load();
    const QString said = page->lblHistoryStatus->text();
    EXPECT_TRUE(said.startsWith("No history: ") && said.contains("is damaged")) << said.toStdString();
    EXPECT_EQ(QDir(state.filePath("netkestrel")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"history.sqlite"});
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), garbage);
}

// Without its module the tab says so in place of the page, and the window carries on.
TEST_F(HistoryTabTest, WithoutItsModuleTheTabSaysWhy)
{
    module.missing = true;
    window->show();
    window->PageControl1->setCurrentWidget(window->tsHistory);
    auto* said = window->tsHistory->findChild<QLabel*>("lblHistoryMissing");
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisible());
    EXPECT_TRUE(said->text().contains("libnkhistorypage.so")) << said->text().toStdString();
    EXPECT_EQ(window->historyPage(), said) << "made twice";
    EXPECT_EQ(window->findChild<HistoryPage*>(), nullptr);
    EXPECT_TRUE(dialogs.exceptions.isEmpty());

    window->PageControl1->setCurrentIndex(0);
    window->PageControl1->setCurrentWidget(window->tsHistory);
    EXPECT_EQ(window->tsHistory->findChildren<QLabel*>("lblHistoryMissing").size(), 1);
}

TEST(HistoryReader, DurationTexts)
{
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {{0, "0 s"}, {40'999, "40 s"}, {130'000, "2 min 10 s"}, {3'900'000, "1 h 05 min"}, {90'000'000, "25 h 00 min"}};
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
}
