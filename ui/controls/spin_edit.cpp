/*
 * Lays out a line edit beside two arrow buttons and keeps the number only as the editor's text,
 * with no separate numeric member. Arrow clicks and the Up and Down keys meet in step(), which
 * reads through value() and writes through setValue(). An event filter on the editor sees key
 * presses and focus changes first, so it can refuse a character or correct the text before the
 * line edit reacts.
 */
#include "ui/controls/spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kButtonWidth = 16;

// Looks at characters, not their order: "5-3" passes here, but parseWhole() refuses it and value()
// then gives the minimum.
bool isNumberKeyText(const QString& text)
{
    for (QChar c : text)
        if ((c < u'0' || c > u'9') && c != u'+' && c != u'-')
            return false;
    return true;
}

// Text that a key press would insert; empty for navigation, editing and shortcut keys.
bool insertsText(const QKeyEvent* key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Backspace and Enter carry a control character as text, so a non-empty text alone does not
    // mean insertion.
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

SpinEdit::SpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    edit_->setObjectName(QStringLiteral("editor"));
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    for (QToolButton* b : {up_, down_}) {
        // A click on an arrow leaves the focus in the editor, so it does not set off
        // correctOnLeave().
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true); // held down, it keeps stepping
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(edit_, &QLineEdit::textChanged, this, &SpinEdit::changed);
}

void SpinEdit::setMaxLength(int chars) { edit_->setMaxLength(chars); }
int SpinEdit::maxLength() const { return edit_->maxLength(); }
QString SpinEdit::text() const { return edit_->text(); }
void SpinEdit::setText(const QString& text) { edit_->setText(text); }

bool SpinEdit::parseWhole(const QString& text, double& out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    // toLongLong also takes blanks around the digits; the field's number does not.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    out = static_cast<double>(v);
    return true;
}

double SpinEdit::value() const
{
    double v = 0;
    return parseWhole(edit_->text(), v) ? v : min_;
}

double SpinEdit::clamp(double v) const
{
    // Without this, the default bounds 0 and 0 would turn every number into 0.
    if (max_ == min_)
        return v;
    return std::fmin(std::fmax(v, min_), max_);
}

void SpinEdit::setValue(double v)
{
    const double whole = std::round(clamp(v)) + 0.0; // no "-0"
    // The default number format would show 1000000 as "1e+06", which parseWhole() refuses.
    edit_->setText(QString::number(whole, 'f', 0));
}

void SpinEdit::step(int direction)
{
    // With range 1 to 10, an empty field steps up from 1 to 2, and a typed 50 becomes 10 in either
    // direction.
    setValue(value() + direction * step_);
}

void SpinEdit::correctOnLeave()
{
    double v = 0;
    // Text already in range is not rewritten, so "007" stays as typed.
    if (parseWhole(edit_->text(), v) && clamp(v) != v)
        setValue(v);
}

bool SpinEdit::filterKey(QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Up:
        step(+1);
        return true;
    case Qt::Key_Down:
        step(-1);
        return true;
    default:
        break;
    }
    if (insertsText(key) && !isNumberKeyText(key->text())) {
        QApplication::beep();
        emit keyRefused();
        return true;
    }
    return false;
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress)
            return filterKey(static_cast<QKeyEvent*>(event));
        // Only a move to another control corrects the text; switching windows or opening a menu
        // leaves what the user is typing alone.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                correctOnLeave();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinEdit::resizeEvent(QResizeEvent*)
{
    const int buttonsX = width() - kButtonWidth;
    const int half = height() / 2;
    edit_->setGeometry(0, 0, buttonsX, height());
    up_->setGeometry(buttonsX, 0, kButtonWidth, half);
    // Takes the odd pixel: a height of 21 gives 10 above and 11 below.
    down_->setGeometry(buttonsX, half, kButtonWidth, height() - half);
}
