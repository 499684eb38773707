#pragma once
// What TICMP and TICMP6 do when created: open the ICMP module ("icmp.dll"), find the entry points
// of their family, and open a handle through them.

#include "platform/core/last_error.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"

// The entry points of one family, as the caller keeps them.
template <class CreateProc, class SendProc>
struct IcmpEntryPoints {
    const char* createName;
    CreateProc& create;
    const char* sendName;
    SendProc& send;
    platform::IcmpCloseHandleProc& close;
};

// Null once the handle is open; else the text of the step that failed, with its code in `code`.
// What was found stays in the caller's fields for it to release.
template <class CreateProc, class SendProc>
const char* OpenIcmpModule(platform::HMODULE& library, IcmpEntryPoints<CreateProc, SendProc> entries,
                           platform::HANDLE& handle, platform::DWORD& code)
{
    using namespace platform;
    if (!(library = LoadLibraryA("icmp.dll"))) {
        code = GetLastError();
        return "Unable to register icmp.dll";
    }
    entries.create = reinterpret_cast<CreateProc>(GetProcAddress(library, entries.createName));
    entries.close = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(library, "IcmpCloseHandle"));
    entries.send = reinterpret_cast<SendProc>(GetProcAddress(library, entries.sendName));
    if (!entries.create || !entries.close || !entries.send) {
        code = ERROR_PROC_NOT_FOUND;
        return "Error loading dll functions";
    }
    if ((handle = entries.create()) == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return "Unable to get ping handle";
    }
    return nullptr;
}

// Undoes whatever OpenIcmpModule got as far as: the handle, then the module.
inline void CloseIcmpModule(platform::HMODULE& library, platform::HANDLE& handle,
                            platform::IcmpCloseHandleProc close)
{
    using namespace platform;
    if (handle != INVALID_HANDLE_VALUE && close)
        close(handle);
    handle = INVALID_HANDLE_VALUE;
    if (library)
        FreeLibrary(library);
    library = nullptr;
}
