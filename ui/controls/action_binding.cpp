/*
 * Keeps a button in step with its action: the state is copied once at binding, then on each
 * change, while clicks travel back as triggers.
 */
#include "ui/controls/action_binding.h"

#include <QAbstractButton>
#include <QAction>

namespace {

void copyFromAction(QAbstractButton* button, const QAction* action)
{
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
}

} // namespace

void bindButton(QAbstractButton* button, QAction* action)
{
    copyFromAction(button, action);
    QObject::connect(action, &QAction::changed, button, [button, action] { copyFromAction(button, action); });
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}
