#pragma once
// Starting with the desktop session: an XDG autostart entry in the user's config folder,
// written while "Start Netkestrel when I log in" is ticked and removed when it is not.

#include <QString>

class QCheckBox;
class QWidget;

// $XDG_CONFIG_HOME/autostart/netkestrel.desktop (~/.config/... when the variable is unset or
// not an absolute path, as for the registry).
QString AutostartEntryPath();

// The entry that starts `program` in the tray (--minimised), and none once the program is gone
// (TryExec); empty when the path cannot stand in an Exec line.
QString AutostartEntry(const QString& program);

// Writes the entry for `program` (on) or removes it (off). An empty text on success, otherwise
// what went wrong.
QString SetAutostart(bool on, const QString& program);

// The check box "Start Netkestrel when I log in" (chkStartAtLogin) on `page` at `x`, `y`: every
// change of it writes or removes the entry for the running program. A change that cannot be
// made is shown in the error dialog and the box goes back.
QCheckBox* AddStartAtLogin(QWidget* page, int x, int y);
