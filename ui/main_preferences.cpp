#include "ui/Main.h"

#include "ui/controls/spin_edit.h"
#include "ui/preference_defaults.h"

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

int TfrmMain::spinFixInRange(SpinEdit* edit) const
{
    const int low = static_cast<int>(edit->minValue());
    const int high = static_cast<int>(edit->maxValue());
    const int value = spinFix(edit);
    return high >= low ? std::clamp(value, low, high) : value;
}

void TfrmMain::spinTestSpeedChange()
{
    timTesty->setInterval(spinFixInRange(spinTestSpeed) * 1000);
}

void TfrmMain::btnDefaultsClick()
{
    spinSize->setValue(DefaultPingSize);
    spinTimeOut->setValue(DefaultTimeOutMs);
    spinTTL->setValue(DefaultTtl);
    chkToTray->setChecked(true);
    chkStartMinimised->setChecked(false);
    chkPopulateAtStart->setChecked(true);
    chkTestAfterPop->setChecked(false);
    chkTimedTesting->setChecked(false);
    spinTestSpeed->setValue(DefaultTestSpeedSecs);
    chkWarnOnManual->setChecked(false);
    spinWarnSensitivity->setValue(DefaultWarnSensitivity);
    chkRestoreOnWarn->setChecked(true);
    spinWarnAfter->setValue(DefaultWarnAfterPasses);
    chkWarnSlowReply->setChecked(DefaultWarnSlowReply);
    spinSlowReplyMs->setValue(DefaultSlowReplyMs);
    chkTellRecovery->setChecked(DefaultTellRecovery);
}
