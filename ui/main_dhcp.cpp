#include "ui/Main.h"

// Placeholder bodies until release and renew land.
void TfrmMain::actReleaseExecute() {}
void TfrmMain::actRenewExecute() {}
