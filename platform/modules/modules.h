#pragma once
// Module loading: LoadLibraryA opens one of our shared objects by its Windows name
// ("icmp.dll" -> libnkicmp.so), searched beside the program, in the build folder above a test
// program, and in the installed module folder. GetProcAddress is dlsym. Failures set
// GetLastError (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND).

#include "platform/core/win_types.h"

#include <string>

namespace platform {

struct ModuleLoader {
    virtual ~ModuleLoader() = default;
    virtual HMODULE load(const std::string& name) = 0;
    virtual FARPROC symbol(HMODULE module, const std::string& name) = 0;
    virtual BOOL release(HMODULE module) = 0;
    static ModuleLoader& real();
};

HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);

// The file that a Windows module name maps to: "icmp.dll" -> "libnkicmp.so".
std::string ModuleFileName(const std::string& windowsName);

} // namespace platform
