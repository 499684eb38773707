#include "ui/Main.h"

#include "netconfig/conIPConfig.h"
#include "platform/core/system_message.h"
#include "platform/dhcp/control_remedy.h"
#include "session/pass_session.h"
#include "ui/controls/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <memory>

using platform::DhcpAction;

namespace {

// The texts of one of the twin operations.
struct DhcpActionTexts {
    const char* serverUnavailable;
    const char* problem; // "%1" = the system's message text
};

const DhcpActionTexts ReleaseTexts{
    "Problem releasing DHCP address, the server or network is not available.",
    "Problem releasing DHCP address:\r%1"};
const DhcpActionTexts RenewTexts{
    "Problem renewing DHCP address, the server or network is not available.",
    "Problem renewing DHCP address:\r%1"};

} // namespace

void TfrmMain::actReleaseExecute()
{
    StartDhcpAction(DhcpAction::Release);
}

void TfrmMain::actRenewExecute()
{
    StartDhcpAction(DhcpAction::Renew);
}

// Runs release or renew on the selected adapter. A client that answers at once has answered when
// the start returns; one that waits (NetworkManager) answers later while the window goes on, with
// Release and Renew disabled meanwhile. Exceptions of the start leave at once, so the selection is
// then not set back.
void TfrmMain::StartDhcpAction(DhcpAction action)
{
    if (cboAdapter->currentText().isEmpty())
        return;
    const int position = cboAdapter->currentIndex();
    TconAdapterInfo& adapter = *session_->config()->Adapters(position);
    const auto answered = std::make_shared<bool>(false);
    const std::string client = dhcpControl_.client;
    adapter.StartAddressAction(action, this, [this, action, position, answered, client](platform::DWORD r) {
        *answered = true;
        SetDhcpWaiting(false);
        RunHandler([&] { DhcpActionDone(action, position, client, r); });
    });
    if (!*answered)
        SetDhcpWaiting(true);
}

// Release and Renew open again when the wait ends, unless a sweep has begun meanwhile: its end
// opens them.
void TfrmMain::SetDhcpWaiting(bool waiting)
{
    if (waiting == FDhcpWaiting)
        return;
    FDhcpWaiting = waiting;
    ShowDhcpActions(!waiting && !sweepShown_);
}

void TfrmMain::ShowDhcpActions(bool open)
{
    dhcpOpen_ = open;
    const auto show = [open, this](QAction* action, QPushButton* button, platform::DWORD refused) {
        action->setEnabled(open && refused == platform::NO_ERROR);
        QString tip;
        if (refused != platform::NO_ERROR) {
            const std::string remedy = platform::DhcpControlRemedy(dhcpControl_.client, refused);
            tip = QString::fromStdString(platform::DhcpControlReason(dhcpControl_.client, refused) +
                                         (remedy.empty() ? "" : " " + remedy));
        }
        action->setToolTip(tip);
        button->setToolTip(tip);
    };
    show(actRelease, Button3, dhcpControl_.release);
    show(actRenew, Button4, dhcpControl_.renew);
}

// Asks whether this user may release and renew the chosen adapter's lease, through the checks the
// two run first. Until the answer nothing stands in their way; an answer about an adapter chosen
// before is dropped.
void TfrmMain::CheckDhcpControl(TconAdapterInfo& adapter, bool open)
{
    const unsigned question = ++dhcpCheck_;
    dhcpControl_ = {};
    ShowDhcpActions(open);
    adapter.CheckAddressControl(this, [this, question](const platform::DhcpControl& control) {
        if (question != dhcpCheck_)
            return;
        dhcpControl_ = control;
        ShowDhcpActions(dhcpOpen_);
    });
}

// The result as a refresh of the page or an error dialog, then the selection set back.
void TfrmMain::DhcpActionDone(DhcpAction action, int position, const std::string& client, platform::DWORD r)
{
    if (session_->closing())
        return; // the snapshot and the page are going away
    const DhcpActionTexts& texts = action == DhcpAction::Release ? ReleaseTexts : RenewTexts;
    if (r == platform::NO_ERROR)
        RefreshInfo();
    else if (r == platform::NK_ERROR_NO_DHCP_ANSWER)
        ShowErrorDialog(QString::fromUtf8(texts.serverUnavailable));
    else {
        // What would let the user do it, from what the question before the action heard.
        const std::string remedy = platform::DhcpControlRemedy(client, r);
        const QString system = QString::fromStdString(platform::SystemMessageText(r));
        const QString text = QString::fromUtf8(texts.problem).arg(system);
        ShowErrorDialog(remedy.empty() ? text : text + QStringLiteral("\r") + QString::fromStdString(remedy));
    }
    {
        // Setting the selection from code is not the user's change of adapter.
        const QSignalBlocker quiet(cboAdapter);
        cboAdapter->setCurrentIndex(position < cboAdapter->count() ? position : -1);
    }
    // The fresh page shows the restored adapter's fields and Release/Renew state, not the first's.
    if (r == platform::NO_ERROR)
        RefreshAdapterInfo();
}
