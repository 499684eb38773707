#pragma once
// The lab's PC after a pass in which DNS 2 ignored every ping but answered its query: the page's
// fields, the grid and the diagnosis that the panel shows, built without a network.

#include "diagnosis/diagnosis.h"
#include "tests/diagnosis/scene_facts.h"
#include "tests/support/test_window.h"

#include <QComboBox>
#include <QLineEdit>

namespace nk_test {

inline diagnosis::Probes SceneProbes()
{
    using namespace platform;
    diagnosis::Probes probes;
    probes.link = LinkStatus::Up;
    probes.dns1.status = probes.dns2.status = DnsStatus::Answers;
    probes.webKnock = {KnockStatus::Answers, 443, 2, false};
    probes.gatewayPath = probes.targetPath = {1500, 1500, 1};
    return probes;
}

// Fills the page and the grid as the pass left them; returns the grid the diagnosis reads.
inline diagnosis::Grid ShowScene(nk_test::TestWindow& w)
{
    const diagnosis::Facts f = SceneFacts();
    w.edHostName->setText(QStringLiteral("kestrel-pc"));
    w.cboAdapter->addItem(QString::fromStdString(f.adapter));
    w.edLocalIP->setText(QString::fromStdString(f.localIp));
    w.edSubNet->setText(QStringLiteral("255.255.255.0"));
    w.edGateway->setText(QString::fromStdString(f.gateway));
    w.edDNS1->setText(QString::fromStdString(f.dns1));
    w.edDNS2->setText(QString::fromStdString(f.dns2));
    w.edDHCP->setText(QString::fromStdString(f.dhcpServer));
    w.edTarget->setText(QString::fromStdString(f.target));
    w.ResetPingFeedBack();
    diagnosis::Grid grid{};
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            const QString id = QString::number(row * 10 + column);
            if (w.GetPingState(id) == psNotApplicable) {
                grid[std::size_t(row)][std::size_t(column - 1)] = diagnosis::Cell::NotApplicable;
                continue;
            }
            const bool silent = row == diagnosis::Dns2Row;
            w.PingFeedBack(id, silent ? psFailed : psReplied,
                           silent ? QStringLiteral("Cannot Ping Host") : QStringLiteral("Reply"));
            grid[std::size_t(row)][std::size_t(column - 1)] = silent ? diagnosis::Cell::Failed : diagnosis::Cell::Replied;
        }
    return grid;
}

} // namespace nk_test
