#pragma once
// The Linux counterpart of logging off: SIGTERM and SIGHUP (sent when the desktop session ends
// or the terminal goes away) and the X session manager's shutdown close the main window the way
// its close box does, so the close query runs and the preferences are saved.

#include <QObject>

#include <functional>

class QSocketNotifier;

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // closeMainWindow runs on the main thread, once per signal that arrives.
    explicit SessionEnd(std::function<void()> closeMainWindow, QObject* parent = nullptr);
    ~SessionEnd() override;

private:
    void readSignal();

    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
};
