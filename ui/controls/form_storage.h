#pragma once
// The settings store: keeps a window's placement and a list of "component.Property" values in the
// current user's registry, under Software\<executable name>\<window class>.
// The window calls the three hooks from its show, close-query and destroy events.

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

class FormStorage : public QObject {
    Q_OBJECT
public:
    FormStorage(QWidget* form, const QString& formClassName);

    void setStoredProps(const QStringList& props) { storedProps_ = props; }
    const QStringList& storedProps() const { return storedProps_; }
    void setVersion(int v) { version_ = v; }
    void setActive(bool on) { active_ = on; }

    void onShow();                        // restore
    void onCloseQuery(bool canClose);     // save with Visible "0" when the close goes on
    void onDestroy();                     // save with Visible "1" unless already saved

    bool restored() const { return restored_; }
    bool saved() const { return saved_; }

private:
    QWidget* form_;
    QString formClassName_;
    QStringList storedProps_;
    int version_ = 0;
    bool active_ = true;
    bool restored_ = false;
    bool saved_ = false;
};
