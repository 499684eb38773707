#include "platform/iphelper/ip_helper.h"

// Placeholder until the Linux network parameters land.
namespace platform {
DWORD LinuxGetNetworkParams(FIXED_INFO*, DWORD*) { return ERROR_NOT_SUPPORTED; }
}
