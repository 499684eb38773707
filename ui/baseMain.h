#pragma once
// TfrmBaseMain: the reusable tray-resident base window. Two pages, the tray icon with its menu,
// the about box, the application-activation hook, the settings store and the first activation.

#include <QWidget>

class QAction;
class QCheckBox;
class QMenu;
class QTabWidget;
class AboutBox;
class AppEvents;
class FormStorage;
class TrayIcon;

class TfrmBaseMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBaseMain(QWidget* parent = nullptr);
    ~TfrmBaseMain() override;

    void BootMeUp();
    bool booting() const { return FBooting; }
    void setBooting(bool on) { FBooting = on; }

    virtual void AppEvents1Activate();
    void actRestoreExecute();
    void actAboutExecute();
    void actExitExecute();
    void chkToTrayClick();

    // Components, in the order the class declares them.
    AppEvents* AppEvents1 = nullptr;
    FormStorage* FormStorage1 = nullptr;
    QAction* actAbout = nullptr;
    QAction* actRestore = nullptr;
    QMenu* PopupMenu1 = nullptr;
    AboutBox* LMDAboutDlg1 = nullptr;
    QAction* actExit = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsMainApp = nullptr;
    QWidget* tsPreferences = nullptr;
    QCheckBox* chkToTray = nullptr;
    QCheckBox* chkStartMinimised = nullptr;
    TrayIcon* CoolTrayIcon1 = nullptr;

protected:
    // Called by the most derived constructor once its layout is loaded: hooks the settings
    // store, adds the tray icon and runs FormCreate.
    void finishCreate();

    virtual void FormCreate() {}
    virtual void FormCloseQuery(bool& /*canClose*/) {}
    virtual void FormClose() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool FBooting = false;
};
