#include "ui/Main.h"

#include "ui/controls/spin_edit.h"

// Placeholder bodies until the preferences land.
int TfrmMain::spinFix(SpinEdit* edit) const { return static_cast<int>(edit->value()); }
void TfrmMain::spinTestSpeedChange() {}
void TfrmMain::btnDefaultsClick() {}
