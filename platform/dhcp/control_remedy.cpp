/*
 * Turns a client's name and a refusal code into two sentences for the user: the cause, and what
 * would lift it. Both functions try exact pairs of code and client from the top and the first
 * match wins, so a test that names a client has to stand before one that takes the code alone.
 * Neither keeps state or needs the other to have run.
 */
#include "platform/dhcp/control_remedy.h"

#include "platform/core/system_message.h"

namespace platform {

namespace {

bool drivenByCommands(const std::string& client)
{
    // The match is exact and case-sensitive; an empty or unknown name is false and gets the
    // system's text as its reason.
    return client == "dhclient" || client == "dhcpcd" || client == "udhcpc";
}

} // namespace

std::string DhcpControlReason(const std::string& client, DWORD code)
{
    if (code == NK_ERROR_DHCP_NEEDS_ROOT && drivenByCommands(client))
        return "Only root can control this adapter's " + client + ".";
    if (code == NK_ERROR_DHCP_NEEDS_ROOT && client == "systemd-networkd")
        return "Only root can take this adapter's link down or up, which is how systemd-networkd releases "
               "and starts its lease again.";
    if (code == ERROR_ACCESS_DENIED && client == "NetworkManager")
        return "polkit does not let you control networking through NetworkManager.";
    if (code == ERROR_ACCESS_DENIED && client == "systemd-networkd")
        return "polkit does not let you renew through systemd-networkd.";
    // An empty text stays empty, so no message is a lone full stop.
    const std::string text = SystemMessageText(code);
    return text.empty() ? text : text + ".";
}

std::string DhcpControlRemedy(const std::string& client, DWORD code)
{
    if (code == NK_ERROR_DHCP_NEEDS_ROOT && client == "systemd-networkd")
        return "Run Netkestrel as root (sudo); while the link is up, Renew asks polkit instead.";
    // Takes every other client, the empty name included; placed above the systemd-networkd test,
    // it would hide that one's polkit hint.
    if (code == NK_ERROR_DHCP_NEEDS_ROOT)
        return "Run Netkestrel as root (sudo), or let NetworkManager manage the adapter: it lets the "
               "desktop's user release and renew.";
    if (code == ERROR_ACCESS_DENIED && client == "NetworkManager")
        return "An administrator can allow it with a polkit rule for "
               "org.freedesktop.NetworkManager.network-control; running Netkestrel as root does too.";
    if (code == ERROR_ACCESS_DENIED && client == "systemd-networkd")
        return "An administrator can allow it with a polkit rule for org.freedesktop.network1.renew; "
               "running Netkestrel as root does too.";
    // For example, ERROR_ACCESS_DENIED from dhclient ends here.
    return {};
}

} // namespace platform
