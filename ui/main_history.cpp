#include "ui/Main.h"

#include "ui/pass_log.h"

void TfrmMain::KeepHistory(const std::string& path)
{
    delete FPassLog;
    FPassLog = new PassLog(*this, path);
}
