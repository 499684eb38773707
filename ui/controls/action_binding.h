#pragma once
// Buttons bound to actions, and handlers connected the way the application runs them.

#include "ui/controls/dialogs.h"

#include <QObject>

#include <utility>

class QAbstractButton;
class QAction;

// The button shows the action's caption and enabled state, and follows their changes; a click
// runs the action.
void bindButton(QAbstractButton* button, QAction* action);

// Connects a signal to a window handler that takes no arguments; an exception that leaves the
// handler reaches the default error display instead of the event loop.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler)
{
    return QObject::connect(sender, signal, context, [handler] { RunHandler(handler); });
}
