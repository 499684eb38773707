#include "ui/Main.h"

#include "ui/controls/spin_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QToolButton>

void TfrmMain::AppEvents1Activate()
{
    if (booting()) {
        // Returns only when Populate is done, a test pass after it included.
        if (chkPopulateAtStart->isChecked())
            actPopulate->trigger();
        timTesty->setInterval(spinFixInRange(spinTestSpeed) * 1000);
        if (chkTimedTesting->isChecked())
            timTesty->start();
        else
            timTesty->stop();
        sbAutomatic->setChecked(timTesty->isActive());
    }
    TfrmBaseMain::AppEvents1Activate();
}
