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
#include <QDateTimeAxis>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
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

// A pass at `minutesAgo`: every tested row replies in (row * 10 + minutesAgo % 3) * `scale` ms,
// except the gateway, which fails when `gatewayDown`.
history::PassRecord passAt(int minutesAgo, bool gatewayDown, double scale = 1)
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
                                     double(row * 10 + minutesAgo % 3) * scale};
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
    void fill(const std::string& path = history::DefaultHistoryPath(), double scale = 1)
    {
        auto store = history::HistoryStore::Open(path);
        ASSERT_TRUE(store.ok()) << store.error;
        ASSERT_EQ(store.value->append(passAt(120, false, scale)), history::StoreError{});
        for (int ago = 50; ago >= 1; --ago)
            ASSERT_EQ(store.value->append(passAt(ago, (ago <= 40 && ago >= 36) || ago <= 3, scale)),
                      history::StoreError{});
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

    // The page on screen in a window of its first size, its chart laid out.
    void showLastHour()
    {
        page->setSpan(history::ChartSpan::Hour);
        window->BootMeUp();
        window->show();
        window->PageControl1->setCurrentWidget(window->tsHistory);
        page->load();
        QCoreApplication::processEvents();
    }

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
    // 50 minutes ago the replies took 40 + 50 % 3 = 42 ms, in the middle of its minute.
    EXPECT_EQ(gateway[0]->at(0), QPointF(double(Now - 50 * Minute + Minute / 2), 42.0));

    const QList<QScatterSeries*> loss = named<QScatterSeries>("Gateway loss");
    ASSERT_EQ(loss.size(), 1);
    EXPECT_EQ(loss.front()->count(), 8);
    EXPECT_EQ(loss.front()->at(0).y(), 100.0);
    EXPECT_TRUE(named<QScatterSeries>("Loop Back loss").isEmpty()) << "no loss, no marks";

    // A band per outage over the whole loss axis, from its start to its end (the last one to now).
    const QList<QAreaSeries*> outages = named<QAreaSeries>("Outage");
    ASSERT_EQ(outages.size(), 2);
    const QList<QPointF> first = outages[0]->upperSeries()->points();
    EXPECT_EQ(first, (QList<QPointF>{{double(Now - 40 * Minute + 5'000), 100}, {double(Now - 35 * Minute + 5'000), 100}}));
    EXPECT_EQ(outages[1]->upperSeries()->points().back(), QPointF(double(Now), 100));
}

// One legend entry per row shown, lines and loss marks together, outside the chart so that it
// wraps: every entry readable at the window's first size and at its smallest.
TEST_F(HistoryPageTest, LegendListsEachRowOnceAndIsNeverCut)
{
    fill();
    showLastHour();

    QStringList names;
    for (const LegendEntry& e : page->legend())
        names << e.name;
    EXPECT_EQ(names, (QStringList{"Loop Back", "Local IP Address", "Host Name", "Gateway", "DNS 1", "DHCP Server",
                                  "Target URL"}));
    EXPECT_FALSE(page->chartHistory->chart()->legend()->isVisible())
        << "the chart's own legend lists every piece of a broken line and every row's loss";
    for (const QString& name : names)
        EXPECT_TRUE(page->lblHistoryLegend->text().contains(QString(name).replace(' ', "&nbsp;"))) << name.toStdString();

    for (const QSize size : {QSize(670, 535), QSize(321, 449)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        const QRect pages = window->PageControl1->rect();
        for (QLabel* label : {page->lblHistoryLegend, page->lblHistoryCaption}) {
            SCOPED_TRACE(label->objectName().toStdString() + " at " + std::to_string(size.width()));
            EXPECT_TRUE(label->isVisible());
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "lines cut off below";
            const QRect placed(label->mapTo(window->PageControl1, QPoint(0, 0)), label->size());
            EXPECT_TRUE(pages.contains(placed)) << "outside the page";
        }
        EXPECT_GE(page->chartHistory->height(), page->chartHistory->minimumHeight());
    }
}

// The axes follow the data: a history of 50 minutes fills the chart instead of its last pixels,
// and replies under a millisecond stand clear of the axis.
TEST_F(HistoryPageTest, AxesFitAShortHistoryOfFastReplies)
{
    fill(history::DefaultHistoryPath(), 0.005); // 0.05 to 0.41 ms
    showLastHour();

    QChart& chart = *page->chartHistory->chart();
    const auto* time = qobject_cast<QDateTimeAxis*>(chart.axes(Qt::Horizontal).value(0));
    ASSERT_NE(time, nullptr);
    // The first bucket 50 minutes ago, less a twentieth of the data's length.
    EXPECT_EQ(time->min().toMSecsSinceEpoch(), Now - 50 * Minute - 150'000);
    EXPECT_EQ(time->max().toMSecsSinceEpoch(), Now);

    const QList<QLineSeries*> loopBack = named<QLineSeries>("Loop Back");
    ASSERT_EQ(loopBack.size(), 1);
    const QRectF plot = chart.plotArea();
    ASSERT_FALSE(plot.isEmpty());
    for (const QPointF& p : loopBack.front()->points()) {
        const QPointF at = chart.mapToPosition(p, loopBack.front());
        ASSERT_LT(at.y(), plot.bottom() - plot.height() / 10) << "a 0.05 ms line lies on the axis at " << p.x();
        ASSERT_GE(at.y(), plot.top());
    }
}

// An outage whose cause moved names each layer in the table and over its band.
TEST_F(HistoryPageTest, AnOutageListsEveryLayerThatFailed)
{
    {
        auto store = history::HistoryStore::Open(history::DefaultHistoryPath());
        ASSERT_TRUE(store.ok()) << store.error;
        for (int ago = 30; ago >= 10; --ago) {
            history::PassRecord pass = passAt(ago, ago <= 25 && ago >= 15);
            if (ago <= 20 && ago >= 15)
                pass.verdict = diagnosis::Layer::Dns2;
            ASSERT_EQ(store.value->append(pass), history::StoreError{});
        }
    }
    showLastHour();
    ASSERT_EQ(page->tblOutages->rowCount(), 1);
    EXPECT_EQ(outageCell(0, 3), "Gateway, then DNS 2");

    QStringList over;
    for (QGraphicsItem* item : page->chartHistory->chart()->childItems())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible())
            over << text->text();
    EXPECT_EQ(over, QStringList{"Gateway, then DNS 2"}) << "over the ten minutes' band";

    page->load(); // read again: the label is not left twice
    int labels = 0;
    for (QGraphicsItem* item : page->chartHistory->chart()->childItems())
        labels += dynamic_cast<QGraphicsSimpleTextItem*>(item) ? 1 : 0;
    EXPECT_EQ(labels, 1);
}

namespace {

ChartData chartOf(history::ChartSpan span, std::vector<std::int64_t> bucketsAgo, std::vector<double> rtts = {})
{
    ChartData data;
    data.toMs = Now;
    data.fromMs = Now - history::SpanMs(span);
    data.bucketMs = history::BucketMs(span);
    for (std::size_t i = 0; i < bucketsAgo.size(); ++i)
        data.points.push_back({1, Now - bucketsAgo[i] * data.bucketMs, i < rtts.size() ? std::optional(rtts[i]) : 1.0,
                               std::nullopt, 0, 1});
    return data;
}

std::vector<std::int64_t> lastBuckets(std::int64_t n)
{
    std::vector<std::int64_t> ago;
    for (std::int64_t i = n; i >= 1; --i)
        ago.push_back(i);
    return ago;
}

} // namespace

TEST(HistoryChart, TimeAxisSpansTheDataWithinTheSpan)
{
    const std::int64_t hour = 3600'000, week = 7 * 24 * hour;
    ChartData ongoing = chartOf(history::ChartSpan::Hour, {});
    ongoing.outages.push_back({Now - 5 * Minute, std::nullopt, 0, diagnosis::Layer::Gateway, {diagnosis::Layer::Gateway}});
    const struct {
        const char* name;
        ChartData data;
        TimeRange expected;
    } cases[] = {
        {"nothing recorded: the whole span", chartOf(history::ChartSpan::Hour, {}), {Now - hour, Now}},
        {"the last ten minutes, and half a minute before them",
         chartOf(history::ChartSpan::Hour, lastBuckets(10)), {Now - 10 * Minute - 30'000, Now}},
        {"a whole hour is the hour", chartOf(history::ChartSpan::Hour, lastBuckets(60)), {Now - hour, Now}},
        {"one minute long: at least five buckets wide",
         chartOf(history::ChartSpan::Hour, {30}), {Now - 30 * Minute + Minute + 30'000 - 5 * Minute, Now - 29 * Minute + 30'000}},
        {"an outage still going on reaches now", ongoing, {Now - 5 * Minute - 30'000, Now}},
        {"a whole week is the week", chartOf(history::ChartSpan::Week, lastBuckets(84)), {Now - week, Now}},
        {"the last day of a week, and a twentieth of it before",
         chartOf(history::ChartSpan::Week, lastBuckets(12)), {Now - 24 * hour - 72 * Minute, Now}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartTimeRange(c.data), c.expected) << c.name;
}

TEST(HistoryChart, RoundTripAxisFitsTheData)
{
    const struct {
        const char* name;
        std::vector<double> rtts;
        double low, high;
    } cases[] = {
        {"no reply: the usual times", {}, 1, 100},
        {"all under a millisecond", {0.05, 0.41, 0.2}, 0.01, 1},
        {"loop-back and a far target both readable", {0.05, 40}, 0.01, 100},
        {"replies reported as 0 ms", {0, 0}, 0.01, 0.1},
        {"a decade's edge is the top", {1, 0.5}, 0.1, 1},
        {"tens of milliseconds", {12, 31}, 10, 100},
        {"a thousandth of a millisecond is drawn at the floor", {0.001}, 0.01, 0.1},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> ago(c.rtts.size(), 1);
        const RttRange range = ChartRttRange(chartOf(history::ChartSpan::Hour, ago, c.rtts));
        EXPECT_DOUBLE_EQ(range.low, c.low) << c.name;
        EXPECT_DOUBLE_EQ(range.high, c.high) << c.name;
    }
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

// Reading again redraws in place: the chart on screen keeps one set of axes, and nothing of the
// last reading's labels stays behind.
TEST_F(HistoryPageTest, ReadingAgainLeavesNothingOfTheLastChart)
{
    fill();
    showLastHour();
    for (const history::ChartSpan span : {history::ChartSpan::Day, history::ChartSpan::Week, history::ChartSpan::Hour}) {
        page->setSpan(span);
        page->load();
        QCoreApplication::processEvents();
    }
    QStringList texts;
    for (QGraphicsItem* item : page->chartHistory->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText();
    EXPECT_EQ(texts.count("round-trip time (ms)"), 1) << texts.join(", ").toStdString();
    EXPECT_EQ(texts.count("loss (%)"), 1);
    EXPECT_EQ(page->chartHistory->chart()->axes().size(), 3);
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

// Outage texts sit over their bands and never over one another: of two outages a minute apart
// only the first is named on the chart (the table names both); one at the end is named, moved back
// into the plot.
TEST(HistoryChart, OutageTextsNeverCoverEachOther)
{
    using diagnosis::Layer;
    ChartData data = chartOf(history::ChartSpan::Hour, lastBuckets(60));
    for (const std::int64_t ago : {50, 48, 2})
        data.outages.push_back({Now - ago * Minute, Now - (ago - 1) * Minute, Minute, Layer::Gateway, {Layer::Gateway}});
    data.outageLayers = {"Gateway, then DNS 2", "DNS 1", "DNS 1, then Target"};
    RowNames rows;
    rows[1] = "Loop Back";
    QChartView view;
    view.resize(640, 300);
    FillHistoryChart(*view.chart(), data, rows);
    view.show();
    QCoreApplication::processEvents();

    QStringList shown;
    QList<QRectF> placed;
    for (QGraphicsItem* item : view.chart()->childItems())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible()) {
            shown << text->text();
            placed << text->sceneBoundingRect();
        }
    EXPECT_EQ(shown, (QStringList{"Gateway, then DNS 2", "DNS 1, then Target"}));
    ASSERT_EQ(placed.size(), 2);
    EXPECT_FALSE(placed[0].intersects(placed[1]));
    EXPECT_TRUE(view.chart()->plotArea().contains(placed[1])) << "the last text moved back into the plot";
}
