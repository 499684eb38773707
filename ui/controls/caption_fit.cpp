#include "ui/controls/caption_fit.h"

#include <QAbstractButton>
#include <QWidget>

void fitCaptions(QWidget* parent)
{
    for (QAbstractButton* control : parent->findChildren<QAbstractButton*>()) {
        // Arrow buttons of the spin fields have no caption and keep their size.
        if (control->text().isEmpty())
            continue;
        const QSize hint = control->sizeHint();
        control->resize(control->size().expandedTo(hint));
    }
}
