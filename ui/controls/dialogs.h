#pragma once
// The two message boxes of the program: the application's default error display (an exception
// that leaves a handler) and the error dialog of the window's own actions. Tests replace them
// with a recording fake through platform::ScopedService<Dialogs>.

#include <QString>

class QWidget;

#include <exception>

struct Dialogs {
    virtual ~Dialogs() = default;
    // Error icon, caption "Error", one OK button; returns when the user closes it.
    virtual void errorDialog(const QString& message) = 0;
    // Error icon, caption = the application title, the exception's message, one OK button.
    virtual void exceptionBox(const QString& message) = 0;
    // A file to write, chosen by the user from `suggested`; empty when the user cancels, and
    // where no one can be asked.
    virtual QString saveFileName(const QString& /*caption*/, const QString& /*suggested*/, const QString& /*filter*/)
    {
        return {};
    }
    static Dialogs& real();
};

// The window a dialog belongs to: the active one, else the program's main window. A dialog with a
// parent is that window's transient child, which a Wayland compositor centres on it (the client
// cannot place top-levels there); without one it lands wherever the compositor likes.
QWidget* DialogParent();

// MessageDlg(message, mtError, [mbOK], 0)
void ShowErrorDialog(const QString& message);

QString AskSaveFileName(const QString& caption, const QString& suggested, const QString& filter);

// Shows an exception that left a handler; the program carries on.
void ShowException(const std::exception& e);

// Runs a handler the way the application runs every event handler: an exception that leaves it
// reaches the default error display instead of ending the program.
template <class F>
void RunHandler(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}
