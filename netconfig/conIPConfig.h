#pragma once
// conIPConfig: a snapshot of the computer's IP configuration, read field by field from the IP
// helper's records into plain values. It changes only when refreshed; no platform record outlives
// a refresh, so the conversion runs as well on records filled in memory.

#include "platform/core/exception.h"
#include "platform/core/win_types.h"
#include "platform/iphelper/ip_helper.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EconIPConfigError : public platform::Exception {
public:
    explicit EconIPConfigError(const std::string& message);
    // `format` holds one "%s", replaced by `argument`.
    EconIPConfigError(const std::string& format, const std::string& argument);
};

using TconStrings = std::vector<std::string>;
// A local date and time of day (the wall clock of the zone in force at that instant).
using TconDateTime = std::chrono::local_seconds;

class TconAdapterInfo {
public:
    // Converts this record only; its Next is not followed.
    explicit TconAdapterInfo(const platform::IP_ADAPTER_INFO& info);
    virtual ~TconAdapterInfo();
    TconAdapterInfo(const TconAdapterInfo&) = delete;
    TconAdapterInfo& operator=(const TconAdapterInfo&) = delete;

    std::int32_t Index() const { return FIndex; }
    const std::string& AdapterName() const { return FAdapterName; }
    const std::string& Description() const { return FDescription; }
    const std::string& MACAddress() const { return FMACAddress; }
    const std::string& AdapterType() const { return FAdapterType; }
    bool DHCPEnabled() const { return FDHCPEnabled; }
    const std::string& CurrentIPAddress() const { return FCurrentIPAddress; }
    const std::string& CurrentSubnetMask() const { return FCurrentSubnetMask; }
    const TconStrings& IPAddresses() const { return FIPAddresses; }
    const TconStrings& SubnetMasks() const { return FSubnetMasks; }
    const TconStrings& Gateways() const { return FGateways; }
    const TconStrings& DHCPServers() const { return FDHCPServers; }
    const TconStrings& PrimaryWINSServers() const { return FPrimaryWINSServers; }
    const TconStrings& SecondaryWINSServers() const { return FSecondaryWINSServers; }
    TconDateTime LeaseObtained() const { return FLeaseObtained; }
    TconDateTime LeaseExpires() const { return FLeaseExpires; }

    // Release and renew of the adapter's DHCP lease: the platform's result code, 0 for success.
    // Throw EconIPConfigError when the adapter does not use DHCP or its interface is not found.
    platform::DWORD ReleaseAddress();
    platform::DWORD RenewAddress();
    // Either of the two without waiting: the same exceptions at once, then the result code to
    // `done`, before this returns or later on this thread's event loop while `context` lives
    // (platform::StartAddressAction). `done` must not count on this adapter: a refresh may have
    // replaced it by then.
    void StartAddressAction(platform::DhcpAction action, QObject* context, platform::DhcpDone done);
    // Whether the two may run, asked without running them, answered as StartAddressAction answers.
    // An adapter without DHCP, or whose interface is gone, leaves the verdict to the actions and
    // their messages: nothing stands in their way here.
    void CheckAddressControl(QObject* context, platform::DhcpControlDone done);

private:
    void CheckDHCP(platform::DhcpAction action) const;
    platform::IP_ADAPTER_INDEX_MAP FindInterface();
    static std::string FormatMACAddress(const platform::BYTE* bytes, platform::UINT length);
    static TconDateTime LeaseToDateTime(std::uint32_t seconds);

    std::int32_t FIndex = 0;
    std::string FAdapterName;
    std::string FDescription;
    std::string FMACAddress;
    std::string FAdapterType;
    bool FDHCPEnabled = false;
    std::string FCurrentIPAddress;
    std::string FCurrentSubnetMask;
    TconStrings FIPAddresses;
    TconStrings FSubnetMasks;
    TconStrings FGateways;
    TconStrings FDHCPServers;
    TconStrings FPrimaryWINSServers;
    TconStrings FSecondaryWINSServers;
    TconDateTime FLeaseObtained{};
    TconDateTime FLeaseExpires{};
};

class TconIPConfig {
public:
    // Empty until the first Refresh; queries nothing.
    TconIPConfig();
    virtual ~TconIPConfig();
    TconIPConfig(const TconIPConfig&) = delete;
    TconIPConfig& operator=(const TconIPConfig&) = delete;

    // Re-reads the host values, then the adapters. Throws EconIPConfigError, or
    // platform::ERangeError for a node type outside the table.
    void Refresh();

    const std::string& HostName() const { return FHostName; }
    const std::string& DomainName() const { return FDomainName; }
    const TconStrings& DNSServers() const { return FDNSServers; }
    const std::string& NodeType() const { return FNodeType; }
    const std::string& ScopeID() const { return FScopeID; }
    bool EnableRouting() const { return FEnableRouting; }
    bool EnableProxy() const { return FEnableProxy; }
    bool EnableDNS() const { return FEnableDNS; }

    int AdapterCount() const { return static_cast<int>(FAdapters.size()); }
    // Throws platform::EListError outside 0 .. AdapterCount() - 1.
    TconAdapterInfo* Adapters(int index) const;

private:
    platform::DWORD ReadHostInfo();
    platform::DWORD ReadAdaptersInfo();
    void FillHostInfo(const platform::FIXED_INFO& info);

    std::string FHostName;
    std::string FDomainName;
    TconStrings FDNSServers;
    std::string FNodeType;
    std::string FScopeID;
    bool FEnableRouting = false;
    bool FEnableProxy = false;
    bool FEnableDNS = false;
    std::vector<std::unique_ptr<TconAdapterInfo>> FAdapters;
};
