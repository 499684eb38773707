#include "ui/Main.h"

#include "netconfig/conIPConfig.h"
#include "netconfig/record_text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

TconIPConfig* IPConfig = nullptr;

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Entry `i` of a snapshot list; a successful read always holds entry 0.
QString Entry(const TconStrings& list, std::size_t i)
{
    return i < list.size() ? Text(list[i]) : QString();
}

} // namespace

void TfrmMain::FormCreate()
{
    IPConfig = new TconIPConfig;
    ResetPingFeedBack();
}

void TfrmMain::FormClose()
{
    delete IPConfig;
    IPConfig = nullptr;
}

// A failed refresh leaves the three host fields empty and the adapter part as it was.
void TfrmMain::RefreshInfo()
{
    edHostName->clear();
    edDNS1->clear();
    edDNS2->clear();
    IPConfig->Refresh();
    edHostName->setText(Text(conrecord::Trimmed(IPConfig->HostName())));
    const TconStrings& dns = IPConfig->DNSServers();
    if (!dns.empty())
        edDNS1->setText(Text(conrecord::Trimmed(dns[0])));
    if (dns.size() >= 2)
        edDNS2->setText(Text(conrecord::Trimmed(dns[1])));
    cboAdapter->clear();
    for (int i = 0; i < IPConfig->AdapterCount(); ++i)
        cboAdapter->addItem(Text(IPConfig->Adapters(i)->Description()));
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
    const TconAdapterInfo* adapter = IPConfig->Adapters(cboAdapter->currentIndex());
    edLocalIP->setText(Entry(adapter->IPAddresses(), 0));
    edSubNet->setText(Entry(adapter->SubnetMasks(), 0));
    edGateway->setText(Entry(adapter->Gateways(), 0));
    edDHCP->setText(Entry(adapter->DHCPServers(), 0));
    actRelease->setEnabled(adapter->DHCPEnabled() && !FDhcpWaiting);
    actRenew->setEnabled(adapter->DHCPEnabled() && !FDhcpWaiting);
}

void TfrmMain::cboAdapterChange()
{
    RefreshAdapterInfo();
    ResetPingFeedBack();
}

void TfrmMain::actPopulateExecute()
{
    RefreshInfo();
    ResetPingFeedBack();
    if (chkTestAfterPop->isChecked() && actTest->isEnabled())
        actTest->trigger();
}
