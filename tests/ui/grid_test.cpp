/*
 * Checks the grid of ping cells, eight rows of targets by three columns, through the window's own
 * calls. ResetPingFeedBack takes the targets from the edit fields and sets each cell to waiting or
 * not applicable; PingFeedBack then gives a single cell its state, colour, hint and, if there is
 * one, reply time. The tests read the result back through GetPingState, GetPingReplyMs and the
 * cell's panel. A table of field texts covers the rules for which rows apply, and the later tests
 * cover single cells, event processing and unknown ids.
 */
#include "ui_fixture.h"
#include "session/pass_session.h"

#include <QFrame>
#include <QLineEdit>
#include <QTimer>

#include <array>
#include <optional>

namespace {

// A cell's id is its row digit followed by its column digit, so row 4, column 2 is "42". This
// works because both numbers stay below 10.
QString cell(int row, int column)
{
    return QString::number(row) + QString::number(column);
}

QColor panelColour(nk_test::TestWindow& w, const QString& id)
{
    return w.pingPanel(id)->palette().color(QPalette::Window);
}

// The two arrays are offset against each other: fields[0] belongs to row 2, because row 1 has no
// edit field, while applicable[0] belongs to row 1.
struct ResetCase {
    const char* name;
    // Texts of the fields of rows 2 to 8: local IP, host name, gateway, DNS 1, DNS 2, DHCP, target.
    std::array<const char*, 7> fields;
    // Applicability of rows 1 to 8.
    std::array<bool, 8> applicable;
};

const ResetCase kResetCases[] = {
    {"all empty", {"", "", "", "", "", "", ""}, {true, false, false, false, false, false, false, false}},
    {"all distinct", {"10.0.0.5", "kestrel-pc", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "example.lab"},
     {true, true, true, true, true, true, true, true}},
    {"local IP is loop-back", {"127.0.0.1", "pc", "", "", "", "", ""},
     {true, false, true, false, false, false, false, false}},
    {"DHCP server is DNS 1", {"10.0.0.5", "pc", "10.0.0.1", "10.0.0.2", "", "10.0.0.2", ""},
     {true, true, true, true, true, false, false, false}},
    {"DHCP server is the gateway", {"10.0.0.5", "pc", "10.0.0.1", "", "", "10.0.0.1", ""},
     {true, true, true, true, false, false, false, false}},
    {"target repeats the host name", {"", "pc", "", "", "", "", "pc"},
     {true, false, true, false, false, false, false, false}},
    {"target in other letter case", {"", "Kestrel-PC", "", "", "", "", "kestrel-pc"},
     {true, false, true, false, false, false, false, true}},
    {"broadcast address", {"255.255.255.255", "", "10.0.0.1", "", "", "", "255.255.255.255"},
     {true, false, false, true, false, false, false, false}},
    {"blanks are not empty", {"", "", "", "", "", "", "   "}, {true, false, false, false, false, false, false, true}},
    {"untrimmed text differs", {"10.0.0.1", "", "10.0.0.1 ", "", "", "", ""},
     {true, true, false, true, false, false, false, false}},
    {"target repeats loop-back", {"", "", "", "", "", "", "127.0.0.1"},
     {true, false, false, false, false, false, false, false}},
};

// Joins the window fixture with a table row as parameter, so each case starts from a fixture of
// its own.
class GridResetTest : public MainWindowTest, public ::testing::WithParamInterface<ResetCase> {};

} // namespace

TEST_F(MainWindowTest, CreatedWindowHasOnlyLoopBackWaiting)
{
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 3; ++column) {
            const int expected = row == 1 ? psWaiting : psNotApplicable;
            EXPECT_EQ(window->GetPingState(cell(row, column)), expected) << "cell " << row << column;
            EXPECT_EQ(window->pingPanel(cell(row, column))->toolTip(), row == 1 ? "Waiting..." : "NA");
        }
    }
    EXPECT_EQ(window->session().grid().target(1), "127.0.0.1");
}

TEST_P(GridResetTest, RowsApplicableAsExpected)
{
    const ResetCase& c = GetParam();
    QLineEdit* fields[] = {window->edLocalIP, window->edHostName, window->edGateway, window->edDNS1,
                           window->edDNS2, window->edDHCP, window->edTarget};
    for (int i = 0; i < 7; ++i)
        fields[i]->setText(QString::fromLatin1(c.fields[i]));
    // The fields are all filled before the one reset, since whether a row applies depends on the
    // other rows' texts too.
    window->ResetPingFeedBack();

    EXPECT_EQ(window->session().grid().target(1), "127.0.0.1");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(window->session().grid().target(i + 2), QString::fromLatin1(c.fields[i])) << "row " << i + 2;
    for (int row = 1; row <= 8; ++row) {
        const bool applicable = c.applicable[row - 1];
        for (int column = 1; column <= 3; ++column) {
            const QString id = cell(row, column);
            EXPECT_EQ(window->GetPingState(id), applicable ? psWaiting : psNotApplicable) << "cell " << row << column;
            EXPECT_EQ(window->pingPanel(id)->toolTip(), applicable ? "Waiting..." : "NA");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GridResetTest, ::testing::ValuesIn(kResetCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique. "DHCP server is DNS 1" becomes
                             // "DHCP_server_is_DNS_1", so two case names must not differ in
                             // punctuation alone.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(MainWindowTest, FeedBackColoursEachState)
{
    // The last two colours come from the page's palette at run time, so the test holds under any
    // desktop theme that passes the check at the end.
    const QPalette system = window->tsMainApp->palette();
    const struct {
        int state;
        QColor colour;
    } rows[] = {
        {psPinging, QColor(255, 255, 0)},
        {psFailed, QColor(255, 0, 0)},
        {psReplied, QColor(0, 128, 0)},
        {psNotApplicable, system.color(QPalette::Dark)},
        {psWaiting, system.color(QPalette::Button)},
    };
    for (const auto& r : rows) {
        // The same cell goes through all the states, so each round must also replace the colour
        // and hint left by the one before.
        window->PingFeedBack("42", r.state, QStringLiteral("hint %1").arg(r.state));
        EXPECT_EQ(panelColour(*window, "42"), r.colour) << "state " << r.state;
        EXPECT_EQ(window->GetPingState("42"), r.state);
        EXPECT_EQ(window->pingPanel("42")->toolTip(), QStringLiteral("hint %1").arg(r.state));
    }
    // If the theme gave both roles one colour, the rows for not applicable and waiting could not
    // be told apart.
    EXPECT_NE(system.color(QPalette::Dark), system.color(QPalette::Button));
}

TEST_F(MainWindowTest, OutOfTableValueKeepsColour)
{
    // Sets a known green first. The values below have no colour of their own, so green has to stay
    // while the stored state and the hint still change.
    window->PingFeedBack("83", psReplied, "Reply");
    for (int value : {4, -1, 6, 1000}) {
        window->PingFeedBack("83", value, QStringLiteral("odd"));
        EXPECT_EQ(panelColour(*window, "83"), QColor(0, 128, 0)) << value;
        EXPECT_EQ(window->GetPingState("83"), value);
        EXPECT_EQ(window->pingPanel("83")->toolTip(), "odd");
    }
}

TEST_F(MainWindowTest, ResetTurnsPingingCellsBackToWaiting)
{
    window->edTarget->setText("example.lab");
    // This first reset makes row 8 applicable with the new target; without it the final reset
    // would not be the only step under test.
    window->ResetPingFeedBack();
    window->PingFeedBack("11", psPinging, "Pinging 127.0.0.1 ...");
    window->PingFeedBack("81", psPinging, "Pinging example.lab ...");
    window->PingFeedBack("82", psFailed, "Request timed out");
    // The 9 ms given here must be gone after the reset, along with the state.
    window->PingFeedBack("12", psReplied, "Replied in 9 msecs", 9u);
    window->ResetPingFeedBack();
    for (const char* id : {"11", "81", "82", "12"}) {
        EXPECT_EQ(window->GetPingState(id), psWaiting) << id;
        EXPECT_EQ(window->GetPingReplyMs(id), std::nullopt) << id;
        EXPECT_EQ(window->pingPanel(id)->toolTip(), "Waiting...");
        EXPECT_EQ(panelColour(*window, id), window->tsMainApp->palette().color(QPalette::Button));
    }
}

TEST_F(MainWindowTest, FeedBackProcessesPendingMessages)
{
    QObject scope; // the timers die with the test
    bool ran = false;
    // A zero timer fires as soon as events are processed, so it shows whether PingFeedBack does
    // that before it returns. Callers must expect other handlers to run inside the call.
    QTimer::singleShot(0, &scope, [&] { ran = true; });
    window->PingFeedBack("11", psPinging, "Pinging 127.0.0.1 ...");
    EXPECT_TRUE(ran);
    // Reading a state processes nothing.
    bool ranAgain = false;
    QTimer::singleShot(0, &scope, [&] { ranAgain = true; });
    EXPECT_EQ(window->GetPingState("11"), psPinging);
    EXPECT_FALSE(ranAgain);
}

// A worker's outcome keeps its reply time with the state: a handler that runs in the feed-back's
// message processing already sees both, and the cell's next state drops the time.
TEST_F(MainWindowTest, FeedBackKeepsTheReplyTimeWithTheState)
{
    QObject scope;
    std::optional<std::uint32_t> seen;
    // The handler runs inside the PingFeedBack call below, so it would find no value if the time
    // were stored only after the events were processed.
    QTimer::singleShot(0, &scope, [&] { seen = window->GetPingReplyMs("42"); });
    const QString text = QStringLiteral("Replied with 31 bytes in 4 msecs\r\n*** Not Expected Size");
    // A failed cell can still carry a time: here a reply came after 4 ms but had the wrong size.
    window->PingFeedBack("42", psFailed, text, 4u);
    EXPECT_EQ(seen, 4u);
    EXPECT_EQ(window->GetPingState("42"), psFailed);
    EXPECT_EQ(window->pingPanel("42")->toolTip(), text);
    EXPECT_EQ(window->GetPingReplyMs("42"), 4u);
    // No time is passed this time, so the old 4 ms must not stay with the new state.
    window->PingFeedBack("42", psPinging, "Pinging 10.0.0.1 ...");
    EXPECT_EQ(window->GetPingReplyMs("42"), std::nullopt);
}

TEST_F(MainWindowTest, UnknownCellIsAnErrorNotACrash)
{
    // "93" names a ninth row, which the grid does not have, and "1" lacks the column digit.
    // Reading and writing both have to throw instead of touching another cell.
    EXPECT_THROW(window->GetPingState("93"), std::exception);
    EXPECT_THROW(window->GetPingReplyMs("93"), std::exception);
    EXPECT_THROW(window->PingFeedBack("1", psWaiting, ""), std::exception);
}
