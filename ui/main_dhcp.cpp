#include "ui/Main.h"

#include "netconfig/conIPConfig.h"
#include "platform/core/system_message.h"
#include "session/pass_session.h"
#include "ui/controls/dialogs.h"

#include <QComboBox>
#include <QSignalBlocker>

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

// Runs release or renew on the selected adapter and reports its result. Exceptions leave at
// once, so the selection is then not set back.
template <class Operation>
void RunDhcpAction(TfrmMain& form, Operation operation, const DhcpActionTexts& texts)
{
    if (form.cboAdapter->currentText().isEmpty())
        return;
    const int position = form.cboAdapter->currentIndex();
    const platform::DWORD r = operation(*form.session().config()->Adapters(position));
    if (r == platform::NO_ERROR)
        form.RefreshInfo();
    else if (r == platform::ERROR_FILE_NOT_FOUND)
        ShowErrorDialog(QString::fromUtf8(texts.serverUnavailable));
    else
        ShowErrorDialog(QString::fromUtf8(texts.problem)
                            .arg(QString::fromStdString(platform::SystemMessageText(r))));
    {
        // Setting the selection from code is not the user's change of adapter.
        const QSignalBlocker quiet(form.cboAdapter);
        form.cboAdapter->setCurrentIndex(position < form.cboAdapter->count() ? position : -1);
    }
    // The fresh page shows the restored adapter's fields and Release/Renew state, not the first's.
    if (r == platform::NO_ERROR)
        form.RefreshAdapterInfo();
}

} // namespace

void TfrmMain::actReleaseExecute()
{
    RunDhcpAction(*this, [](TconAdapterInfo& a) { return a.ReleaseAddress(); }, ReleaseTexts);
}

void TfrmMain::actRenewExecute()
{
    RunDhcpAction(*this, [](TconAdapterInfo& a) { return a.RenewAddress(); }, RenewTexts);
}
