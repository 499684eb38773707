#include "ui/controls/spin_edit.h"

#include <QLineEdit>
#include <QToolButton>

// Placeholder until the spin edit lands: a plain edit with the same interface.
SpinEdit::SpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    connect(edit_, &QLineEdit::textChanged, this, &SpinEdit::changed);
}
void SpinEdit::setMaxLength(int chars) { edit_->setMaxLength(chars); }
int SpinEdit::maxLength() const { return edit_->maxLength(); }
double SpinEdit::value() const
{
    bool ok = false;
    const int v = edit_->text().toInt(&ok);
    return ok ? v : min_;
}
void SpinEdit::setValue(double v) { edit_->setText(QString::number(static_cast<long long>(v))); }
QString SpinEdit::text() const { return edit_->text(); }
void SpinEdit::setText(const QString& text) { edit_->setText(text); }
void SpinEdit::resizeEvent(QResizeEvent*) { edit_->setGeometry(0, 0, width() - 16, height()); }
