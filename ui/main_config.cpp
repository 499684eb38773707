#include "ui/Main.h"

// Placeholder bodies until the configuration display lands.
TconIPConfig* IPConfig = nullptr;

void TfrmMain::FormCreate() { ResetPingFeedBack(); }
void TfrmMain::FormClose() {}
void TfrmMain::RefreshInfo() {}
void TfrmMain::RefreshAdapterInfo() {}
void TfrmMain::cboAdapterChange() {}
void TfrmMain::actPopulateExecute() {}
