#pragma once
// The application-activation hook: OnActivate runs each time the application becomes the active
// one (a window of it takes the focus after another program had it, or at its first activation).

#include <QObject>

#include <functional>

class AppEvents : public QObject {
    Q_OBJECT
public:
    explicit AppEvents(QObject* parent = nullptr);

    std::function<void(QObject* Sender)> OnActivate;

private:
    void stateChanged(Qt::ApplicationState state);

    bool active_ = false;
};
