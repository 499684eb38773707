#pragma once
// TfrmMain: the program's only window, derived from the tray-resident base window. It shows a
// PassSession (session/), which holds the run's model and runs the passes; the window's pass
// members delegate to it. Its behaviour is split over files named for what they hold:
// main_layout.cpp (controls), main_grid.cpp (the grid's panels), main_testpass.cpp (test pass,
// sweep and alert as the window shows them), main_preferences.cpp, main_config.cpp
// (configuration display), main_dhcp.cpp (release and renew), main_startup.cpp (first
// activation), main_history.cpp (History page).

#include "ui/baseMain.h"

#include "platform/dhcp/dhcp_client.h"
#include "session/pass_grid.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TconAdapterInfo;
class QToolButton;
class SpinEdit;
class HistoryReader;
class PassSession;
class TPingThread;
struct PassAlert;
struct Preferences;
namespace nk_test {
class TestWindow;
}

namespace platform {
enum class DhcpAction;
}

// The tray icon's images, in the order of the window's image list.
enum TrayImage : int {
    TrayIdle = 0,
    TrayTesting = 1,
    TrayFailed = 2,
};

class TfrmMain : public TfrmBaseMain {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Configuration display
    void RefreshInfo();
    void RefreshAdapterInfo();
    void cboAdapterChange();
    void actPopulateExecute();

    // Release and renew
    void actReleaseExecute();
    void actRenewExecute();
    // While a release or renew waits for its DHCP client: Release and Renew stay disabled.
    bool FDhcpWaiting = false;

    // Start-up actions
    void AppEvents1Activate() override;

    // The session that runs the passes and holds the model: the grid with its targets, the
    // configuration snapshot (created by FormCreate, freed by FormClose), the pass's flags.
    PassSession& session() const { return *session_; }

    // Test grid: the session's model, painted by the panels.
    // A cell's state; a worker's outcome also hands over its reply time, kept in the same step.
    void PingFeedBack(const QString& cellId, int state, const QString& hint,
                      std::optional<std::uint32_t> replyMs = std::nullopt);
    void ResetPingFeedBack();
    int GetPingState(const QString& cellId) const;
    // The reply time kept with the cell's outcome; none where no reply came.
    std::optional<std::uint32_t> GetPingReplyMs(const QString& cellId) const;
    QFrame* pingPanel(const QString& cellId) const;

    // Test pass
    void actTestExecute();
    void timTestyTimer();
    void sbAutomaticClick();
    void DoThatPingThing();
    void Delay(int milliseconds);
    void PingThreadTerminate(TPingThread* sender);

    // History: each evaluated pass goes into the store at `path` once this is called (the
    // program does; tests choose).
    void KeepHistory(const std::string& path);

    // Preferences
    int spinFix(SpinEdit* edit) const;
    // spinFix brought into the field's range: what a pass or the timer uses, so that a value
    // still being typed ("", "-", "1" on the way to "120", "5" for a sensitivity) never acts.
    int spinFixInRange(SpinEdit* edit) const;
    void spinTestSpeedChange();
    void btnDefaultsClick();

    // The History tab's page, made on first use (the tab being shown, or this): the module's
    // page, or a label saying why there is none.
    QWidget* historyPage();
    // What the page reads through, made on first use.
    HistoryReader& historyReader();

protected:
    void FormCreate() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose() override;

private:
    // Tests reach the controls by their names through this one friend.
    friend class nk_test::TestWindow;

    // "IP Test" page
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* edHostName = nullptr;
    QLineEdit* edLoopBack = nullptr;
    QComboBox* cboAdapter = nullptr;
    QLineEdit* edLocalIP = nullptr;
    QLineEdit* edSubNet = nullptr;
    QLineEdit* edGateway = nullptr;
    QLineEdit* edDNS1 = nullptr;
    QLineEdit* edDNS2 = nullptr;
    QLineEdit* edDHCP = nullptr;
    QLineEdit* edTarget = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QToolButton* sbAutomatic = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

    // "Preferences" page
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* lblWarnSensitivity = nullptr;
    SpinEdit* spinSize = nullptr;
    SpinEdit* spinTimeOut = nullptr;
    SpinEdit* spinTTL = nullptr;
    SpinEdit* spinTestSpeed = nullptr;
    SpinEdit* spinWarnSensitivity = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QCheckBox* chkTimedTesting = nullptr;
    QCheckBox* chkWarnOnManual = nullptr;
    QCheckBox* chkRestoreOnWarn = nullptr;
    QCheckBox* chkPopulateAtStart = nullptr;
    QCheckBox* chkTestAfterPop = nullptr;
    QPushButton* btnDefaults = nullptr;

    // Alerts, below the designed page's controls
    QFrame* Bevel3 = nullptr;
    QLabel* lblWarnAfter = nullptr;
    SpinEdit* spinWarnAfter = nullptr;
    QLabel* lblWarnAfterTail = nullptr;
    QCheckBox* chkWarnSlowReply = nullptr;
    SpinEdit* spinSlowReplyMs = nullptr;
    QLabel* lblSlowReplyMs = nullptr;
    QCheckBox* chkTellRecovery = nullptr;
    QLabel* lblCheckAddress = nullptr;
    QLineEdit* edCheckAddress = nullptr;

    // "History" page: the tab, and the page it holds once made
    QWidget* tsHistory = nullptr;
    QWidget* historyPage_ = nullptr;
    std::unique_ptr<HistoryReader> historyReader_;
    std::optional<std::string> historyPath_; // where KeepHistory was told the store is

    // Actions, timer, images
    QAction* actPopulate = nullptr;
    QAction* actRelease = nullptr;
    QAction* actRenew = nullptr;
    QAction* actTest = nullptr;
    QAction* Test1 = nullptr;
    QTimer* timTesty = nullptr;
    QList<QIcon> ImageList1;

    void createLayout();
    void createTestPage();
    void createTestButtons();
    void createPreferencesPage();
    void createAlertPreferences();
    void createHistoryPage();
    void createActions();
    void StartDhcpAction(platform::DhcpAction action);
    void SetDhcpWaiting(bool waiting);
    void DhcpActionDone(platform::DhcpAction action, int position, const std::string& client, platform::DWORD r);
    // Release and Renew: `open` when no sweep, wait or adapter without DHCP holds them closed; each
    // enabled then when this user may use it, its tool-tip saying why not and what would allow it.
    void ShowDhcpActions(bool open);
    void CheckDhcpControl(TconAdapterInfo& adapter, bool open);
    platform::DhcpControl dhcpControl_; // of the chosen adapter, as last heard
    bool dhcpOpen_ = false;
    unsigned dhcpCheck_ = 0; // the latest question: answers to older ones are dropped
    void connectSession();

    GridTargets pageTargets() const;
    Preferences pagePreferences() const;
    void paintCell(int row, int column);
    void showSweeping(bool on);
    void showAlert(const PassAlert& alert);

    PassSession* session_ = nullptr;
    bool sweepShown_ = false; // the actions a sweep closes are closed
    // The kernel's network state when the page was last populated; none before the first.
    std::optional<std::string> populatedStamp_;
    // A test judges the facts on the page: populated first when the kernel changed since.
    void populateIfStale();
};
