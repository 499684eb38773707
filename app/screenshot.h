#pragma once
// A look at the window without a display: "--screenshot DIR" writes a PNG of each page, the
// about box and the tray menu into DIR, drawn offscreen.

#include <QString>

class TfrmMain;

// Returns the program's exit code: 0 when every picture was written.
int writeScreenshots(TfrmMain& window, const QString& folder);
