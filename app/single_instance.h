#pragma once
// One window per user and display. The first start holds a lock file (flock) for as long as its
// window runs and listens on a local socket beside it, in the user's private runtime folder; a
// later start that finds the lock held asks that window to come forward and waits for its answer.
// The lock alone says whether a window is alive: a socket is removed only when no one holds it,
// so a window that answers slowly (stopped, or its socket flooded) is never taken for dead.
// Where no private folder exists, every start runs alone: a folder others can write would let
// them take the name first, or raise our window.

#include <QObject>
#include <QString>

#include "platform/core/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <optional>

class QSocketNotifier;

// Whether `token` (an XDG activation token) may travel with a request: printable ASCII without
// spaces, and not too long.
bool ActivationTokenUsable(const QString& token);

// `folder` when it is a private runtime folder: an absolute path to a directory (not a link)
// that `uid` owns and no one else may enter or write.
std::optional<QString> PrivateRuntimeFolder(const QString& folder, uid_t uid);

// The socket's file name for a user and a display ("netkestrel-1000-x11_0"): only letters,
// digits, '.', '-' and '_', whatever the display's name holds.
QString InstanceName(uid_t uid, const QString& display);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // holding the lock and listening: later starts reach this process
        Forwarded,  // another window of this user and display came forward
        Unanswered, // another window of this user and display is alive but did not answer
        Alone,      // no safe place to meet: runs without the guard
    };

    // `runtimeFolder` as $XDG_RUNTIME_DIR gives it; `display` names the display in use.
    SingleInstance(const QString& runtimeFolder, const QString& display, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Waits at most a few seconds, whatever the other window does. A later start hands
    // `activationToken` (its $XDG_ACTIVATION_TOKEN, when usable) to the window it raises, so that a
    // compositor that asks for one lets the window take the focus.
    Role claim(const QString& activationToken = {});
    QString socketPath() const { return path_; }
    QString lockPath() const { return path_.isEmpty() ? QString() : path_ + QStringLiteral(".lock"); }

signals:
    // A later start of the same user asked the window to come forward; `token` is the activation
    // token it brought, or empty.
    void activationRequested(const QString& token);

private:
    enum class Forward { Answered, NoneListening, Unanswered, Stranger };
    Forward forward() const;
    bool openLock();
    bool removeStaleSocket() const;
    bool listen();
    void accept();

    QString path_; // empty: no private folder
    QString token_; // handed on by forward()
    platform::UniqueFd lock_; // held (flock) while this process is the first
    platform::UniqueFd listening_;
    std::unique_ptr<QSocketNotifier> listener_; // before the socket it watches is closed
};
