/*
 * Helpers for DHCP client control: they ask the host service about rights, turn a failed command
 * into an error code, and build lease records from given times or from a key-value state file. The
 * file route ends in the same record builder as the direct one.
 */
#include "platform/dhcp/client_driver.h"

#include "platform/core/service.h"
#include "platform/dhcp/dhcp_host.h"
#include "platform/dhcp/key_value_lease.h"
#include "platform/files/text_file.h"
#include "platform/processes/process_runner.h"

#include <cerrno>
#include <ctime>

namespace platform {

bool HasNetworkAdminRights()
{
    return service<DhcpHost>().networkAdminRights();
}

// No path returns success, so this is for commands already known to have failed. The output is
// searched only when the command started and did not time out; the search is case-sensitive, hence
// two spellings of one phrase.
DWORD CommandFailureCode(const CommandResult& r)
{
    if (!r.started)
        return r.startErrno == EACCES || r.startErrno == EPERM ? ERROR_ACCESS_DENIED
                                                               : NK_ERROR_DHCP_CLIENT_NOT_STARTED;
    if (r.timedOut)
        return ERROR_TIMEOUT;
    for (const char* denied : {"Permission denied", "Operation not permitted", "Not authorized",
                               "not authorized", "Access denied", "Insufficient privileges",
                               "Interactive authentication required"})
        if (r.output.find(denied) != std::string::npos)
            return ERROR_ACCESS_DENIED;
    return NK_ERROR_DHCP_CLIENT_FAILED;
}

// A negative expires means no known end; 0 or a value beyond 32 bits leaves the server and both
// times unset. An obtained time later than expires is left out.
DhcpLease LeaseRecord(const std::string& client, const std::string& server, std::int64_t obtained,
                      std::int64_t expires)
{
    DhcpLease lease;
    lease.managed = true;
    lease.client = client;
    // An expired lease is kept as it is: that it expired is what the user needs to hear.
    if (expires < 0) { // no end known: the server still holds
        lease.server = server;
    } else if (expires > 0 && expires <= 0xFFFFFFFFll) {
        lease.server = server;
        lease.expires = static_cast<std::uint32_t>(expires);
        if (obtained > 0 && obtained <= expires)
            lease.obtained = static_cast<std::uint32_t>(obtained);
    }
    return lease;
}

DhcpLease KeyValueLeaseRecord(const std::string& client, const std::string& path)
{
    const auto file = path.empty() ? std::nullopt : ReadStateFile(path, 64u << 10);
    const auto lease = ParseKeyValueLease(file ? file->bytes : std::string());
    if (!file || lease.lifetime == 0)
        return LeaseRecord(client, lease.server, 0, -1);
    // The file's modification time serves as the start of the lease: modified at 1000 with a
    // lifetime of 3600, it expires at 4600.
    return LeaseRecord(client, lease.server, file->modified, file->modified + lease.lifetime);
}

} // namespace platform
