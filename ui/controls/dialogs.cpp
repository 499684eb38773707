#include "ui/controls/dialogs.h"

#include "platform/core/service.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

struct MessageBoxDialogs final : Dialogs {
    void errorDialog(const QString& message) override { show(QStringLiteral("Error"), message); }
    void exceptionBox(const QString& message) override { show(applicationTitle(), message); }
    QString saveFileName(const QString& caption, const QString& suggested, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(DialogParent(), caption, suggested, filter);
    }

    // The application title. Not Qt's application display name: the X11 and Wayland platforms
    // append that to every window title, and the dialogs' captions must read exactly as given.
    static QString applicationTitle() { return QStringLiteral("Netkestrel"); }

    static void show(const QString& caption, const QString& message)
    {
        QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::Ok, DialogParent());
        box.exec();
    }
};

} // namespace

QWidget* DialogParent()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // No window has the focus (a Wayland compositor that gave it elsewhere, a handler run from the
    // tray): the program's visible main window, else a hidden one, so the dialog still has one.
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowType() != Qt::Window || w->parentWidget())
            continue;
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    return hidden;
}

Dialogs& Dialogs::real()
{
    static MessageBoxDialogs dialogs;
    return dialogs;
}

void ShowErrorDialog(const QString& message)
{
    platform::service<Dialogs>().errorDialog(message);
}

QString AskSaveFileName(const QString& caption, const QString& suggested, const QString& filter)
{
    return platform::service<Dialogs>().saveFileName(caption, suggested, filter);
}

void ShowException(const std::exception& e)
{
    platform::service<Dialogs>().exceptionBox(QString::fromStdString(e.what()));
}
