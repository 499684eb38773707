#include "ui/controls/app_events.h"

#include "ui/controls/dialogs.h"

#include <QGuiApplication>

AppEvents::AppEvents(QObject* parent) : QObject(parent)
{
    // Queued: the activation notice is handled from the message loop, after the window that
    // caused it has been shown, never from inside the show itself.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppEvents::stateChanged,
            Qt::QueuedConnection);
}

void AppEvents::stateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // Only the step from inactive to active is an activation.
    const bool activated = active && !active_;
    active_ = active;
    if (activated && OnActivate)
        RunHandler([this] { OnActivate(this); });
}
