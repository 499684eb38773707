#include "ui/Main.h"

#include "ui/controls/spin_edit.h"

#include <QCheckBox>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

int TfrmMain::spinFix(SpinEdit* edit) const
{
    const double v = edit->text().isEmpty() ? edit->minValue() : edit->value();
    // Cut to a whole number; a text beyond 32 bits gives the nearest 32-bit number.
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

void TfrmMain::spinTestSpeedChange()
{
    const long long ms = static_cast<long long>(spinFix(spinTestSpeed)) * 1000;
    // Qt fires a timer of interval 0 on every pass of the event loop. An interval of 0 or less
    // (the user is still typing) parks the timer at the longest interval Qt takes (24.8 days):
    // it keeps running, as the field does not switch it, but does not tick.
    timTesty->setInterval(ms > 0 ? static_cast<int>(std::min<long long>(ms, INT_MAX)) : INT_MAX);
}

void TfrmMain::btnDefaultsClick()
{
    spinSize->setValue(32);
    spinTimeOut->setValue(5000);
    spinTTL->setValue(150);
    chkToTray->setChecked(true);
    chkStartMinimised->setChecked(false);
    chkPopulateAtStart->setChecked(true);
    chkTestAfterPop->setChecked(false);
    chkTimedTesting->setChecked(false);
    spinTestSpeed->setValue(60);
    chkWarnOnManual->setChecked(false);
    spinWarnSensitivity->setValue(3);
    chkRestoreOnWarn->setChecked(true);
}
