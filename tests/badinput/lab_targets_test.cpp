// Targets that no host answers to, typed into the target field: each row ends with a clear
// result, the pass ends with a full grid, the other rows keep theirs and the next pass works.

#include "tests/support/lab_env.h"
#include "tests/testpass/pass_fixture.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nk_test;

namespace {

// Walks the 24 cells of rows 1 to 8 and columns 1 to 3, using EXPECT so that each unfinished cell
// is reported, not just the first. The check relies on the order of the state enum: only states
// that compare greater than psPinging count as finished.
void expectFullGrid(const nk_test::TestWindow& w, const std::string& why)
{
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column)
            EXPECT_GT(CellState(w, row, column), psPinging) << why << ": cell " << row << column << " pending";
}

} // namespace

TEST(BadTarget, EachEndsItsRowWithAClearResultAndTheProgramGoesOn)
{
    if (!InLab())
        GTEST_SKIP() << "runs only inside the network lab (scripts/lab.sh run)";
    const struct {
        const char* why;
        QString target;
        QString hint;
    } cases[] = {
        {"a thousand characters", QString(1000, QLatin1Char('a')), "Could Not Resolve"},
        {"blanks", QStringLiteral("      "), "Could Not Resolve"},
        {"non-ASCII text", QStringLiteral(u"h\u00f6st-\u00f1ame.lab \u2603 \u30db\u30b9\u30c8"), "Could Not Resolve"},
        // Linux sends to 0.0.0.0 over loopback, so 127.0.0.1 answers in its place.
        {"0.0.0.0", QStringLiteral("0.0.0.0"), "127.0.0.1 Replied  in T msecs\r\n*** Not Expected IP Address"},
        {"an IPv6 literal", QStringLiteral("::1"), "Could Not Resolve"},
        {"a name that resolves to nothing", QStringLiteral("nowhere.lab"), "Could Not Resolve"},
    };
    TempConfigHome home;
    // The gateway sits at index 4 of the nine texts, which is why row 4 is the row that must keep
    // replying below.
    auto w = MakeWindow({"", "", "", "", LabText("NK_LAB_GATEWAY"), "", "", "", ""});
    // With the timer cut off, only the calls to actTestExecute below start passes, so the grid
    // cannot change between a pass and its checks.
    QObject::disconnect(w->timTesty, &QTimer::timeout, nullptr, nullptr);
    w->spinTimeOut->setValue(300);
    for (const auto& c : cases) {
        w->edTarget->setText(c.target);
        // The grid is read as soon as this returns, so the call must not come back before the pass
        // has ended.
        w->actTestExecute();
        expectFullGrid(*w, c.why);
        for (int column = 1; column <= 3; ++column) {
            EXPECT_EQ(CellState(*w, 8, column), psFailed) << c.why;
            // Reply times vary from run to run, so " in 12 msecs" becomes " in T msecs" before
            // comparing; a hint without a time is compared as it stands.
            EXPECT_EQ(CellHint(*w, 8, column).replace(QRegularExpression(" in [0-9]+ msecs"), " in T msecs"), c.hint)
                << c.why;
            EXPECT_EQ(CellState(*w, 4, column), psReplied) << c.why << ": the gateway row";
        }
        EXPECT_EQ(w->edTarget->text(), c.target) << c.why << ": the field lost its text";
        EXPECT_TRUE(w->CoolTrayIcon1->hint().endsWith("\r\n" + c.target)) << c.why;
        EXPECT_TRUE(w->actTest->isEnabled()) << c.why << ": the controls stay off";

        // The same window is used again, so anything the bad target left behind would show here:
        // row 8 has to go from psFailed to psReplied.
        w->edTarget->setText(QStringLiteral("gw.lab"));
        w->actTestExecute();
        expectFullGrid(*w, std::string(c.why) + ", next pass");
        for (int column = 1; column <= 3; ++column)
            EXPECT_EQ(CellState(*w, 8, column), psReplied) << c.why << ": the pass after it";
    }
}
