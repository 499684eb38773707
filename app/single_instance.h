#pragma once
// One window per user and display. The first start listens on a local socket in the user's
// private runtime folder; a later start asks it to come forward and ends. Where no private
// folder exists, every start runs alone: a folder others can write would let them take the
// name first, or raise our window.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <optional>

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
        First,     // listening: later starts reach this process
        Forwarded, // another window of this user and display was asked to come forward
        Alone,     // no safe place to meet: runs without the guard
    };

    // `runtimeFolder` as $XDG_RUNTIME_DIR gives it; `display` names the display in use.
    SingleInstance(const QString& runtimeFolder, const QString& display, QObject* parent = nullptr);

    Role claim();
    QString socketPath() const { return path_; }

signals:
    // A later start of the same user asked the window to come forward.
    void activationRequested();

private:
    enum class Forward { Sent, NoneListening, Stranger };
    Forward forward() const;
    bool removeStaleSocket() const;
    void accept();

    QString path_; // empty: no private folder
    QLocalServer server_;
};
