/*
 * Moves values between the Preferences page and the program: pagePreferences collects the fields
 * into one Preferences value, and btnDefaultsClick fills them from the defaults. Numbers are read
 * in two ways. spinFix takes the number as it was typed, while spinFixInRange also forces it into
 * the field's own limits; the test timer uses the second because its interval takes effect at
 * once.
 */
#include "ui/Main.h"

#include "session/preferences.h"
#include "ui/controls/spin_edit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

int TfrmMain::spinFix(SpinEdit* edit) const
{
    // An empty field counts as its minimum. Otherwise the fraction is cut towards zero, so 2.9
    // gives 2 and -2.9 gives -2.
    const double v = edit->text().isEmpty() ? edit->minValue() : edit->value();
    // Cut to a whole number; a text beyond 32 bits gives the nearest 32-bit number.
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

int TfrmMain::spinFixInRange(SpinEdit* edit) const
{
    const int low = static_cast<int>(edit->minValue());
    const int high = static_cast<int>(edit->maxValue());
    const int value = spinFix(edit);
    // std::clamp needs low <= high, so a field whose maximum lies below its minimum is taken as
    // having no range. With limits 1 to 100, a typed 250 gives 100.
    return high >= low ? std::clamp(value, low, high) : value;
}

// The page's values as they stand; a value still being typed is brought into its range by the
// session, so that it never acts.
Preferences TfrmMain::pagePreferences() const
{
    Preferences p;
    p.pingSize = spinFix(spinSize);
    p.timeOutMs = spinFix(spinTimeOut);
    p.ttl = spinFix(spinTTL);
    p.testSpeedSecs = spinFix(spinTestSpeed);
    p.warnSensitivity = spinFix(spinWarnSensitivity);
    p.warnAfterPasses = spinFix(spinWarnAfter);
    p.warnSlowReply = chkWarnSlowReply->isChecked();
    p.slowReplyMs = spinFix(spinSlowReplyMs);
    p.tellRecovery = chkTellRecovery->isChecked();
    p.warnOnManual = chkWarnOnManual->isChecked();
    p.restoreOnWarn = chkRestoreOnWarn->isChecked();
    p.populateAtStart = chkPopulateAtStart->isChecked();
    p.toTray = chkToTray->isChecked();
    p.startMinimised = chkStartMinimised->isChecked();
    p.testAfterPop = chkTestAfterPop->isChecked();
    p.timedTesting = chkTimedTesting->isChecked();
    p.target = edTarget->text();
    p.checkAddress = edCheckAddress->text();
    return p;
}

void TfrmMain::spinTestSpeedChange()
{
    // The field holds seconds and QTimer takes milliseconds, so 60 becomes 60000. If the timer is
    // running, a new interval also starts its count afresh.
    timTesty->setInterval(spinFixInRange(spinTestSpeed) * 1000);
}

void TfrmMain::btnDefaultsClick()
{
    // Covers each field that pagePreferences reads except edTarget, whose text stays as the user
    // left it. A preference added there needs its line here too.
    const Preferences d = Preferences::UseDefaults();
    spinSize->setValue(d.pingSize);
    spinTimeOut->setValue(d.timeOutMs);
    spinTTL->setValue(d.ttl);
    chkToTray->setChecked(d.toTray);
    chkStartMinimised->setChecked(d.startMinimised);
    chkPopulateAtStart->setChecked(d.populateAtStart);
    chkTestAfterPop->setChecked(d.testAfterPop);
    chkTimedTesting->setChecked(d.timedTesting);
    spinTestSpeed->setValue(d.testSpeedSecs);
    chkWarnOnManual->setChecked(d.warnOnManual);
    spinWarnSensitivity->setValue(d.warnSensitivity);
    chkRestoreOnWarn->setChecked(d.restoreOnWarn);
    spinWarnAfter->setValue(d.warnAfterPasses);
    chkWarnSlowReply->setChecked(d.warnSlowReply);
    spinSlowReplyMs->setValue(d.slowReplyMs);
    chkTellRecovery->setChecked(d.tellRecovery);
    edCheckAddress->setText(d.checkAddress);
}
