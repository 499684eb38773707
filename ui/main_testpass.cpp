#include "ui/Main.h"

// Placeholder bodies until the test pass lands.
void TfrmMain::actTestExecute() {}
void TfrmMain::timTestyTimer() {}
void TfrmMain::sbAutomaticClick() {}
void TfrmMain::DoThatPingThing() {}
void TfrmMain::Delay(int) {}
void TfrmMain::PingThreadTerminate(TPingThread*) {}
void TfrmMain::FormCloseQuery(bool&) { FClosing = true; }
