/*
 * Turns a configuration snapshot into display texts for the host and adapter fields and into the
 * facts a diagnosis starts from. Both readings take the DNS servers from the same list, trimmed,
 * and leave absent entries empty. The lease is judged only for a chosen adapter that uses DHCP, by
 * comparing local wall-clock seconds.
 */
#include "session/config_fields.h"

#include "netconfig/conIPConfig.h"
#include "netconfig/record_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Entry `i` of a snapshot list; a successful read always holds entry 0.
QString Entry(const TconStrings& list, std::size_t i) { return i < list.size() ? Text(list[i]) : QString(); }

// Unlike Entry, this trims the text, so the facts carry no stray blanks where the adapter fields
// show the entry as stored.
std::string First(const TconStrings& list)
{
    return list.empty() ? std::string() : conrecord::Trimmed(list.front());
}

// The snapshot keeps lease times as local wall-clock times, so "now" is taken the same way.
void SetLease(const TconAdapterInfo& adapter, diagnosis::Facts& facts)
{
    using namespace std::chrono;
    const auto expires = duration_cast<seconds>(adapter.LeaseExpires().time_since_epoch());
    // A zero time shifted by a zone offset stays well under 48 hours, so it cannot pass for a
    // lease that ran out in 1970.
    if (expires < hours(48)) // no lease time given: 0 seconds, in whatever zone
        return;
    const std::time_t utc = std::time(nullptr);
    std::tm local{};
    const long offset = ::localtime_r(&utc, &local) ? local.tm_gmtoff : 0;
    // Adding the zone offset puts the current time on the same local scale; comparing with plain
    // UTC would be wrong by that offset.
    if (expires > seconds(utc + offset)) {
        facts.lease = diagnosis::LeaseTime::Valid;
        return;
    }
    facts.lease = diagnosis::LeaseTime::Expired;
    // The remainder is the local time of day: 45296 seconds give hour 12 and minute 2096 / 60 =
    // 34, so "12:34".
    const long long ofDay = expires.count() % 86400;
    char at[8];
    std::snprintf(at, sizeof at, "%02lld:%02lld", ofDay / 3600, ofDay % 3600 / 60);
    facts.leaseExpiredAt = at;
}

} // namespace

HostFields HostFieldsOf(const TconIPConfig& config)
{
    HostFields fields;
    fields.hostName = Text(conrecord::Trimmed(config.HostName()));
    const TconStrings& dns = config.DNSServers();
    if (!dns.empty())
        fields.dns1 = Text(conrecord::Trimmed(dns[0]));
    if (dns.size() >= 2)
        fields.dns2 = Text(conrecord::Trimmed(dns[1]));
    return fields;
}

QStringList AdapterNames(const TconIPConfig& config)
{
    QStringList names;
    for (int i = 0; i < config.AdapterCount(); ++i)
        names << Text(config.Adapters(i)->Description());
    return names;
}

AdapterFields AdapterFieldsOf(const TconAdapterInfo& adapter)
{
    if (adapter.Description().empty())
        return {};
    return {Entry(adapter.IPAddresses(), 0), Entry(adapter.SubnetMasks(), 0), Entry(adapter.Gateways(), 0),
            Entry(adapter.DHCPServers(), 0)};
}

diagnosis::Facts FactsOf(const TconIPConfig* config, int chosenAdapter, const QString& target)
{
    diagnosis::Facts facts;
    facts.target = target.toStdString();
    if (!config)
        return facts;
    const TconStrings& dns = config->DNSServers();
    facts.dns1 = dns.size() >= 1 ? conrecord::Trimmed(dns[0]) : std::string();
    facts.dns2 = dns.size() >= 2 ? conrecord::Trimmed(dns[1]) : std::string();
    facts.domain = config->DomainName();
    // An index outside the list, such as -1, means no adapter is chosen: the host-wide facts are
    // still returned and adapterChosen keeps its default.
    if (chosenAdapter < 0 || chosenAdapter >= config->AdapterCount())
        return facts;
    const TconAdapterInfo& adapter = *config->Adapters(chosenAdapter);
    facts.adapterChosen = true;
    facts.adapter = adapter.AdapterName();
    facts.localIp = First(adapter.IPAddresses());
    facts.gateway = First(adapter.Gateways());
    facts.dhcpServer = First(adapter.DHCPServers());
    facts.dhcpEnabled = adapter.DHCPEnabled();
    // Without DHCP there is no lease to judge, so the lease facts keep their defaults.
    if (adapter.DHCPEnabled())
        SetLease(adapter, facts);
    return facts;
}
