/*
 * Checks the numeric field alone, without a window, by sending keys, clicks and focus events
 * straight to its editor and buttons. The cases separate three ways in: keys are filtered,
 * setValue() rounds and clamps, and setText() takes the text as it is. Text out of range therefore
 * stays until the field is left or stepped, and value() reads it without clamping. Most cases
 * build a new field, so none starts from another's text.
 */
#include "ui/controls/spin_edit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The test speed field: 10 to 600 by 10, three characters.
struct SpeedField {
    SpeedField()
    {
        spin.setMinValue(10);
        spin.setMaxValue(600);
        spin.setIncrement(10);
        spin.setMaxLength(3);
        spin.setValue(60);
    }
    SpinEdit spin;
};

// The field is never shown and has no real focus to lose, so the event is made by hand; its reason
// decides whether the text is corrected.
void leaveField(SpinEdit& spin, Qt::FocusReason why)
{
    QFocusEvent out(QEvent::FocusOut, why);
    QCoreApplication::sendEvent(spin.editor(), &out);
}

} // namespace

TEST(SpinEdit, KeyFilterTakesDigitsSignsAndEditingKeysOnly)
{
    // A refused key is dropped and counted while the rest go on: " 9x," loses the space, the x and
    // the comma, which makes three. Characters beyond the length limit are dropped without
    // counting as refused.
    const struct {
        const char* typed;
        const char* text;
        int refused;
    } cases[] = {
        {"12", "12", 0},
        {"1a2", "12", 1},
        {"-5", "-5", 0},
        {"+7", "+7", 0},
        {"3.5", "35", 1},
        {" 9x,", "9", 3},
        {"12345", "123", 0}, // three characters at most
    };
    for (const auto& c : cases) {
        SpeedField f;
        f.spin.setText({});
        QSignalSpy refused(&f.spin, &SpinEdit::keyRefused);
        QTest::keyClicks(f.spin.editor(), QString::fromLatin1(c.typed));
        EXPECT_EQ(f.spin.text(), QString::fromLatin1(c.text)) << c.typed;
        EXPECT_EQ(refused.count(), c.refused) << c.typed;
    }
}

TEST(SpinEdit, EditingKeysStillWork)
{
    SpeedField f;
    f.spin.setText(QStringLiteral("123"));
    // From "123", End and Backspace leave "12", then Home and Delete leave "2".
    QTest::keyClick(f.spin.editor(), Qt::Key_End);
    QTest::keyClick(f.spin.editor(), Qt::Key_Backspace);
    QTest::keyClick(f.spin.editor(), Qt::Key_Home);
    QTest::keyClick(f.spin.editor(), Qt::Key_Delete);
    EXPECT_EQ(f.spin.text(), QStringLiteral("2"));
}

TEST(SpinEdit, ArrowsStepWithinTheRange)
{
    // The step is added first and the result clamped: 595 + 10 = 605 becomes 600, and "abc" reads
    // as 10, steps to 0 and returns to 10.
    const struct {
        const char* start;
        int key;       // Qt::Key_Up / Key_Down, or 0 for the up button, 1 for the down button
        const char* after;
    } cases[] = {
        {"60", Qt::Key_Up, "70"},
        {"60", Qt::Key_Down, "50"},
        {"595", Qt::Key_Up, "600"},
        {"15", Qt::Key_Down, "10"},
        {"", Qt::Key_Up, "20"},   // no number reads as the minimum
        {"abc", Qt::Key_Down, "10"},
        {"60", 0, "70"},
        {"20", 1, "10"},
        {"10", 1, "10"},
    };
    for (const auto& c : cases) {
        SpeedField f;
        f.spin.setText(QString::fromLatin1(c.start));
        if (c.key == 0)
            f.spin.upButton()->click();
        else if (c.key == 1)
            f.spin.downButton()->click();
        else
            QTest::keyClick(f.spin.editor(), Qt::Key(c.key));
        EXPECT_EQ(f.spin.text(), QString::fromLatin1(c.after)) << c.start << " key " << c.key;
    }
}

TEST(SpinEdit, LeavingTheFieldBringsANumberIntoRange)
{
    // Only a number is corrected. An empty text or a lone sign stays, so leaving the field does
    // not invent a value.
    const struct {
        const char* typed;
        const char* after;
    } cases[] = {
        {"5", "10"}, {"700", "600"}, {"-3", "10"}, {"300", "300"}, {"", ""}, {"-", "-"},
    };
    for (const auto& c : cases) {
        SpeedField f;
        f.spin.setText(QString::fromLatin1(c.typed));
        leaveField(f.spin, Qt::TabFocusReason);
        EXPECT_EQ(f.spin.text(), QString::fromLatin1(c.after)) << c.typed;
    }
}

TEST(SpinEdit, SwitchingWindowsLeavesTheTypedTextAlone)
{
    for (Qt::FocusReason why : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        SpeedField f;
        f.spin.setText(QStringLiteral("5"));
        leaveField(f.spin, why);
        EXPECT_EQ(f.spin.text(), QStringLiteral("5")) << why;
    }
}

TEST(SpinEdit, ProgramSetValuesAreClampedAndRounded)
{
    const struct {
        double set;
        const char* text;
    } cases[] = {{32.6, "33"}, {32.4, "32"}, {99999, "600"}, {-3, "10"}, {10, "10"}, {599.5, "600"}};
    for (const auto& c : cases) {
        SpeedField f;
        f.spin.setValue(c.set);
        EXPECT_EQ(f.spin.text(), QString::fromLatin1(c.text)) << c.set;
    }
}

TEST(SpinEdit, EqualBoundsMeanNoRange)
{
    // No bounds are set here, so negative values pass. Halfway to zero, -0.2 must show as "0", not
    // "-0".
    SpinEdit spin;
    spin.setValue(-12.6);
    EXPECT_EQ(spin.text(), QStringLiteral("-13"));
    spin.setValue(-0.2);
    EXPECT_EQ(spin.text(), QStringLiteral("0"));
}

TEST(SpinEdit, ValueReadsWholeDecimalsElseTheMinimum)
{
    // The whole text must be a number, so a leading space or a decimal point gives the minimum,
    // 10. A plain "5" stays 5, although it is below that minimum.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"250", 250}, {"+5", 5}, {"-5", -5}, {"5", 5}, {"", 10}, {"abc", 10}, {" 5", 10}, {"5.5", 10}, {"-", 10}};
    for (const auto& c : cases) {
        SpeedField f;
        f.spin.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(f.spin.value(), c.value) << c.text;
    }
}

TEST(SpinEdit, ChangedFiresOnEveryChangeOfTheText)
{
    SpeedField f;
    QSignalSpy changed(&f.spin, &SpinEdit::changed);
    QTest::keyClicks(f.spin.editor(), QStringLiteral("5"));  // typing
    QTest::keyClick(f.spin.editor(), Qt::Key_Up);             // stepping
    f.spin.setValue(200);                                     // the program
    f.spin.setValue(200);                                     // no change, no event
    f.spin.setText({});
    // One each for the typed key, the step, the first 200 and the emptying.
    EXPECT_EQ(changed.count(), 4);
}
