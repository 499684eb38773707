#include "platform/iphelper/ip_helper.h"

// Placeholder until the Linux adapter table lands.
namespace platform {
DWORD LinuxGetAdaptersInfo(IP_ADAPTER_INFO*, DWORD*) { return ERROR_NOT_SUPPORTED; }
}
