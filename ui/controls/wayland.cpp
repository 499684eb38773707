/*
 * Recognises a Wayland session by the name of Qt's platform plugin.
 */
#include "ui/controls/wayland.h"

#include <QGuiApplication>

bool OnWayland()
{
    // "wayland", "wayland-egl", "wayland-brcm"...
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
