// Every dialog the program opens is the main window's transient child, so that a Wayland
// compositor, where the program cannot place it, centres it on that window: also when no window
// has the focus, and when the main window waits hidden in the tray.
#include "ui/controls/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// The transient parent of the modal dialog that `open` shows, which is closed again at once.
QWindow* transientParentOf(const std::function<void()>& open)
{
    QWindow* parent = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        parent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
        dialog->done(0);
    });
    poll.start(10);
    open();
    return parent;
}

struct Opened {
    const char* dialog;
    std::function<void()> open;
};

const Opened kDialogs[] = {
    {"error dialog", [] { Dialogs::real().errorDialog(QStringLiteral("Could not write")); }},
    {"exception box", [] { Dialogs::real().exceptionBox(QStringLiteral("went wrong")); }},
    {"save file", [] { (void)Dialogs::real().saveFileName(QStringLiteral("Save"), QStringLiteral("/tmp/x.csv"), {}); }},
    {"handler's exception", [] { RunHandler([] { throw std::runtime_error("from a handler"); }); }},
};

class DialogParentTest : public testing::Test {
protected:
    void SetUp() override
    {
        main_.setWindowTitle(QStringLiteral("Netkestrel"));
        main_.resize(400, 300);
        main_.show();
        // Another top-level window, such as a tray menu, must not be taken for the main one.
        other_.setWindowFlags(Qt::Tool);
        other_.show();
    }
    QWidget main_;
    QWidget other_;
};

TEST_F(DialogParentTest, EveryDialogBelongsToTheMainWindow)
{
    for (const bool focused : {true, false}) {
        if (focused)
            QApplication::setActiveWindow(&main_);
        else
            QApplication::setActiveWindow(nullptr); // the focus went to another program
        for (const Opened& d : kDialogs)
            EXPECT_EQ(transientParentOf(d.open), main_.windowHandle())
                << d.dialog << (focused ? ", main window focused" : ", no window focused");
    }
}

TEST_F(DialogParentTest, AMainWindowHiddenInTheTrayStillOwnsTheDialog)
{
    other_.hide();
    main_.hide();
    QApplication::setActiveWindow(nullptr);
    for (const Opened& d : kDialogs)
        EXPECT_EQ(transientParentOf(d.open), main_.windowHandle()) << d.dialog;
}

} // namespace
