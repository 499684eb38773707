#pragma once
// The configuration snapshot as the IP Test page's fields show it, and the facts a diagnosis
// takes from it: one reading for the window, `--check` and the diagnosis.

#include "diagnosis/diagnosis.h"

#include <QString>
#include <QStringList>

class TconAdapterInfo;
class TconIPConfig;

struct HostFields {
    QString hostName;
    QString dns1;
    QString dns2;
};

// The chosen adapter's fields; all empty for an adapter without a description, as the page
// leaves them.
struct AdapterFields {
    QString localIp;
    QString subNet;
    QString gateway;
    QString dhcp;
};

HostFields HostFieldsOf(const TconIPConfig& config);
// The adapters' descriptions, as the adapter box lists them.
QStringList AdapterNames(const TconIPConfig& config);
AdapterFields AdapterFieldsOf(const TconAdapterInfo& adapter);

// The facts of a pass: probes go only to what the system named; the target is the pass's own.
// Without a snapshot (the window closed) only the target is known.
diagnosis::Facts FactsOf(const TconIPConfig* config, int chosenAdapter, const QString& target);
