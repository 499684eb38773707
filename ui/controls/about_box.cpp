/*
 * Builds the about dialog afresh from the stored texts each time it is asked for. execute runs it
 * modally over the main window and frees it afterwards, so a changed text appears at the next
 * opening.
 */
#include "ui/controls/about_box.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

QLabel* addLabel(QDialog* box, const QString& name, const QString& text, int y, int pointDelta)
{
    auto* label = new QLabel(text, box);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + pointDelta);
    label->setFont(font);
    // The height grows with the font: a delta of 4 gives 25 pixels, so the name at y 16 ends at
    // 41, above the version at 48.
    label->setGeometry(16, y, 248, 17 + 2 * pointDelta);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

} // namespace

QDialog* AboutBox::build(QWidget* parent) const
{
    auto* box = new QDialog(parent);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setWindowTitle(captionTitle_);
    box->setFixedSize(280, 184);
    addLabel(box, QStringLiteral("lblAppname"), appname_, 16, 4);
    addLabel(box, QStringLiteral("lblVersion"), version_, 48, 0);
    addLabel(box, QStringLiteral("lblDescription"), description_, 72, 0);
    // The address fills both markers, as target and as visible text; escaping keeps a quote or
    // ampersand in it from breaking the markup.
    QLabel* link = addLabel(box, QStringLiteral("lblLink"),
                            QStringLiteral("<a href=\"%1\">%1</a>").arg(link_.toHtmlEscaped()), 96, 0);
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(102, 140, 75, 25);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    return box;
}

void AboutBox::execute() const
{
    std::unique_ptr<QDialog> box(build(mainWindow_));
    // Relative to the main window: centred over it.
    if (mainWindow_) {
        const QRect frame = mainWindow_->frameGeometry();
        // With the frame's centre at (600, 400), the 280 by 184 box goes to (460, 308).
        box->move(frame.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->exec();
}
