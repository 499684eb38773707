#pragma once
// TfrmBaseMain: the reusable tray-resident base window. Two pages, the tray icon with its menu,
// the about box, the application-activation hook, the settings store and the first activation.

#include <QString>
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
    // formClassName names the window class under which the settings store keeps its values.
    explicit TfrmBaseMain(QWidget* parent = nullptr, const QString& formClassName = QStringLiteral("TfrmBaseMain"));
    ~TfrmBaseMain() override;

    void BootMeUp();
    bool booting() const { return FBooting; }
    void setBooting(bool on) { FBooting = on; }

    virtual void AppEvents1Activate();
    void actRestoreExecute();
    void actAboutExecute();
    void actExitExecute();
    void chkToTrayClick();

    // The about box, for its picture.
    AboutBox& aboutBox() const { return *LMDAboutDlg1; }


protected:
    // Components, in the order the class declares them; the derived window builds on them.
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

    // Called by the most derived constructor once its layout is loaded: hooks the settings
    // store, adds the tray icon and runs FormCreate.
    void finishCreate();

    virtual void FormCreate() {}
    virtual void FormCloseQuery(bool& /*canClose*/) {}
    virtual void FormClose() {}

    // The settings store's destroy hook; the most derived destructor calls it while every
    // component still exists, later calls do nothing.
    void formDestroy();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createBaseComponents(const QString& formClassName);
    void createBaseActions();
    void createBasePages();
    bool runCloseQuery();

    bool FBooting = false;
    bool pagesAligned_ = false;
    bool destroyed_ = false;
};
