#include "ui/Main.h"

#include "netconfig/conIPConfig.h"
#include "platform/iphelper/network_stamp.h"
#include "session/config_fields.h"
#include "session/pass_session.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

void TfrmMain::FormCreate()
{
    session_->openConfig();
    ResetPingFeedBack();
}

void TfrmMain::FormClose() { session_->freeConfig(); }

// A failed refresh leaves the three host fields empty and the adapter part as it was.
void TfrmMain::RefreshInfo()
{
    edHostName->clear();
    edDNS1->clear();
    edDNS2->clear();
    TconIPConfig& config = *session_->config();
    // Taken before the refresh: a change during it makes the next test populate again.
    populatedStamp_ = platform::NetworkStamp();
    config.Refresh();
    const HostFields host = HostFieldsOf(config);
    edHostName->setText(host.hostName);
    if (!host.dns1.isEmpty())
        edDNS1->setText(host.dns1);
    if (!host.dns2.isEmpty())
        edDNS2->setText(host.dns2);
    cboAdapter->clear();
    cboAdapter->addItems(AdapterNames(config));
    cboAdapter->setCurrentIndex(cboAdapter->count() > 0 ? 0 : -1);
    RefreshAdapterInfo();
}

void TfrmMain::RefreshAdapterInfo()
{
    edLocalIP->clear();
    edSubNet->clear();
    edGateway->clear();
    edDHCP->clear();
    // Empty also when the chosen adapter has no description: Release and Renew stay as they are.
    if (cboAdapter->currentText().isEmpty())
        return;
    TconAdapterInfo* adapter = session_->config()->Adapters(cboAdapter->currentIndex());
    const AdapterFields fields = AdapterFieldsOf(*adapter);
    edLocalIP->setText(fields.localIp);
    edSubNet->setText(fields.subNet);
    edGateway->setText(fields.gateway);
    edDHCP->setText(fields.dhcp);
    CheckDhcpControl(*adapter, adapter->DHCPEnabled() && !FDhcpWaiting);
}

void TfrmMain::cboAdapterChange()
{
    RefreshAdapterInfo();
    ResetPingFeedBack();
}

void TfrmMain::populateIfStale()
{
    if (populatedStamp_ && populatedStamp_ == platform::NetworkStamp())
        return;
    const QString chosen = cboAdapter->currentText();
    RefreshInfo();
    // The adapter the user chose stays chosen while it is there.
    const int again = chosen.isEmpty() ? -1 : cboAdapter->findText(chosen);
    if (again > 0) {
        cboAdapter->setCurrentIndex(again);
        RefreshAdapterInfo();
    }
    ResetPingFeedBack();
}

void TfrmMain::actPopulateExecute()
{
    RefreshInfo();
    ResetPingFeedBack();
    if (chkTestAfterPop->isChecked() && actTest->isEnabled())
        actTest->trigger();
}
