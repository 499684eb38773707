#pragma once
// The settings store: keeps a window's placement and a list of "component.Property" values in the
// current user's registry, under Software\<executable name without extension>\<window class>.
// The window calls the three hooks from its show, close-query and destroy events.
//
// The stored values are restored at the first show only: a window coming back from the tray
// keeps what the user changed since. Saves happen at the close query (Visible "0") or, when none
// has happened since the window was last shown, at its destruction (Visible "1"), and only once
// a restore has run.

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

class FormStorage : public QObject {
    Q_OBJECT
public:
    FormStorage(QWidget* form, const QString& formClassName);

    void setStoredProps(const QStringList& props) { storedProps_ = props; }
    const QStringList& storedProps() const { return storedProps_; }
    int version() const { return version_; }
    void setVersion(int v) { version_ = v; }
    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }

    // The program file whose name (without extension) names the key; the running one by default.
    void setExecutablePath(const QString& path) { executablePath_ = path; }
    // "Software\<name>" and "Software\<name>\<window class>", below HKEY_CURRENT_USER.
    std::string appKeyPath() const;
    std::string formKeyPath() const;

    // Each hook shows an error through the application's default error display and returns; once
    // the session ends (SessionEnd::ending()), a failed save is only reported on standard error.
    void onShow();                    // restore at the first show
    void onCloseQuery(bool canClose); // save with Visible "0" when the close goes on
    void onDestroy();                 // save with Visible "1" unless already saved

    bool restored() const { return restored_; }
    bool saved() const { return saved_; }

private:
    void restore();
    void save(bool fromDestroy);

    QWidget* form_;
    QString formClassName_;
    QString executablePath_;
    QStringList storedProps_;
    int version_ = 0;
    bool active_ = true;
    bool restored_ = false;
    bool saved_ = false;
};
