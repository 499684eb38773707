#pragma once
// The Linux counterpart of logging off: SIGTERM and SIGHUP (sent when the desktop session ends
// or the terminal goes away) and the X session manager's shutdown close the main window the way
// its close box does, so the close query runs and the preferences are saved, and then the
// program ends whatever the close did.
//
// Nobody is left to answer a dialog once the session ends or the main loop is over: from then
// on ending() holds for the rest of the process, and the program reports on standard error
// instead. A second signal ends the program at once.

#include <QObject>

#include <functional>

class QSocketNotifier;

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // closeMainWindow runs on the main thread, once, when the session ends.
    explicit SessionEnd(std::function<void()> closeMainWindow, QObject* parent = nullptr);
    ~SessionEnd() override;

    static bool ending();

private:
    void readSignal();
    void end();

    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
};
