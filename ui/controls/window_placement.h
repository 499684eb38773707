#pragma once
// A window's placement in the form the settings store keeps it (the system's window placement),
// taken from and applied to a Qt window. See window_placement.cpp for how each field maps.

#include <QSize>
#include <QString>

class QWidget;

struct WindowPlacement {
    int flags = 0;
    int showCmd = 1; // 1 normal, 2 minimised, 3 maximised
    int minX = -1, minY = -1;
    int maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0; // the normal (restored) rectangle
};

namespace placement {

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int WPF_RESTORETOMAXIMIZED = 2;

WindowPlacement of(const QWidget* window);
// Moves and sizes the window to the normal rectangle.
void apply(QWidget* window, const WindowPlacement& p);
// Keeps the window's current position as the one to save where the platform cannot report it
// (Wayland): called for the designed place; apply() does it for a restored one.
void rememberPosition(QWidget* window);

// The primary screen's size in pixels and its logical pixels per inch.
QSize screenSize();
int pixelsPerInch();

} // namespace placement
