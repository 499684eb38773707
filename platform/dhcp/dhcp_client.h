#pragma once
// The DHCP client that manages an interface, found in the program's own network namespace
// (ISC dhclient, dhcpcd, NetworkManager, systemd-networkd, udhcpc): what it says about the lease,
// and release/renew through it.

#include "platform/core/win_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace platform {

enum class DhcpAction { Release, Renew };

// The result code of a release or renew, heard once on the thread that started it.
using DhcpDone = std::function<void(DWORD)>;

// Whether this process may release and renew an interface's lease, as the checks that come before
// either decide it: NO_ERROR, or the code the action would end with before reaching the client.
struct DhcpControl {
    std::string client; // the client that manages the interface; empty when none is known
    DWORD release = NO_ERROR;
    DWORD renew = NO_ERROR;
};
using DhcpControlDone = std::function<void(const DhcpControl&)>;

struct DhcpLease {
    bool managed = false;      // a DHCP client manages the interface
    std::string client;        // "dhclient", "dhcpcd", ... ; empty when none
    std::string server;        // dotted DHCP server address; empty when unknown
    std::uint32_t obtained = 0; // seconds since 1970 UTC; 0 when unknown
    std::uint32_t expires = 0;
};

struct DhcpClients {
    virtual ~DhcpClients() = default;
    virtual DhcpLease lease(const std::string& interfaceName) = 0;
    // The leases of many interfaces at once: the running clients are looked up once, so a table
    // of a thousand interfaces costs one scan of the process list, not a thousand.
    virtual std::vector<DhcpLease> leases(const std::vector<std::string>& interfaceNames)
    {
        std::vector<DhcpLease> out;
        out.reserve(interfaceNames.size());
        for (const auto& name : interfaceNames)
            out.push_back(lease(name));
        return out;
    }
    // 0 on success; NK_ERROR_NO_DHCP_ANSWER when no DHCP server answered in time; another code
    // with a system text.
    virtual DWORD release(const std::string& interfaceName) = 0;
    virtual DWORD renew(const std::string& interfaceName) = 0;
    // The same without waiting: a client that answers at once calls `done` before returning; one
    // that waits (NetworkManager's renew) calls it later from this thread's event loop, and never
    // once `context` is gone.
    virtual void start(DhcpAction action, const std::string& interfaceName, QObject* context, DhcpDone done)
    {
        (void)context;
        done(action == DhcpAction::Release ? release(interfaceName) : renew(interfaceName));
    }
    // Whether release and renew may run, asked without running either; answered as `start` answers:
    // at once, or later on this thread's event loop (a client whose service decides), never once
    // `context` is gone.
    virtual void checkControl(const std::string& interfaceName, QObject* context, DhcpControlDone done)
    {
        (void)interfaceName;
        (void)context;
        done(DhcpControl{});
    }
    static DhcpClients& real();
};

} // namespace platform
