// A desktop user's Release or Renew through NetworkManager, as a program of its own: started by
// root, it becomes nobody before anything else, so the bus daemon sees a real user.
//
// Usage: dhcp_network_manager_user BUS_ADDRESS NM_PID NM_UID LEASE_FOLDER release|renew
// Prints the result code in hexadecimal; exits 2 when it cannot become nobody.

#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "tests/support/fake_process_table.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <unistd.h>

using namespace platform;
using nk_test::FakeProcessTable;

int main(int argc, char** argv)
{
    constexpr uid_t kNobody = 65534;
    if (argc != 6)
        return 2;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
        return 2;
    QCoreApplication app(argc, argv);
    // NetworkManager as a user sees it: root's process, whose executable a user may not check.
    FakeProcessTable table;
    table.add(std::atoi(argv[2]), "NetworkManager", {"/usr/sbin/NetworkManager", "--no-daemon"},
              ProcessTrust::RootUnverified);
    DhcpSettings settings;
    settings.renew = std::chrono::milliseconds(2000);
    settings.systemBus = argv[1];
    settings.systemServiceUid = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    settings.networkManagerDb = argv[4];
    const auto clients = MakeLinuxDhcpClients(settings);
    const std::string action = argv[5];
    const DWORD r = action == "release" ? clients->release("lo") : clients->renew("lo");
    std::printf("%#x\n", r);
    return 0;
}
