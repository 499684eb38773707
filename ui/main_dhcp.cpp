#include "ui/Main.h"

#include "netconfig/conIPConfig.h"
#include "platform/core/system_message.h"
#include "session/pass_session.h"
#include "ui/controls/dialogs.h"

#include <QAction>
#include <QComboBox>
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
    adapter.StartAddressAction(action, this, [this, action, position, answered](platform::DWORD r) {
        *answered = true;
        SetDhcpWaiting(false);
        RunHandler([&] { DhcpActionDone(action, position, r); });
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
    actRelease->setEnabled(!waiting && !sweepShown_);
    actRenew->setEnabled(!waiting && !sweepShown_);
}

// The result as a refresh of the page or an error dialog, then the selection set back.
void TfrmMain::DhcpActionDone(DhcpAction action, int position, platform::DWORD r)
{
    if (session_->closing())
        return; // the snapshot and the page are going away
    const DhcpActionTexts& texts = action == DhcpAction::Release ? ReleaseTexts : RenewTexts;
    if (r == platform::NO_ERROR)
        RefreshInfo();
    else if (r == platform::NK_ERROR_NO_DHCP_ANSWER)
        ShowErrorDialog(QString::fromUtf8(texts.serverUnavailable));
    else
        ShowErrorDialog(QString::fromUtf8(texts.problem).arg(QString::fromStdString(platform::SystemMessageText(r))));
    {
        // Setting the selection from code is not the user's change of adapter.
        const QSignalBlocker quiet(cboAdapter);
        cboAdapter->setCurrentIndex(position < cboAdapter->count() ? position : -1);
    }
    // The fresh page shows the restored adapter's fields and Release/Renew state, not the first's.
    if (r == platform::NO_ERROR)
        RefreshAdapterInfo();
}
