#include "platform/modules/modules.h"

#include "platform/core/last_error.h"
#include "platform/core/raw_sockets.h"
#include "platform/core/service.h"
#include "platform/core/trusted_path.h"
#include "platform/icmpmodule/icmp_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

fs::path programFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Beside the program (a test program's build folder holds a copy); the module folder of an
// installed tree, relative to the program and then where it was installed. With raised
// privileges the program's own folder may be anyone's (a hard link moves it), so only the
// installed folder counts.
std::vector<fs::path> searchFolders()
{
    if (StartedWithRaisedPrivileges())
        return {NK_MODULE_INSTALL_DIR};
    const fs::path here = programFolder();
    std::vector<fs::path> folders;
    if (!here.empty()) {
        folders.push_back(here);
        folders.push_back(here / NK_MODULE_RELATIVE_DIR);
    }
    folders.push_back(NK_MODULE_INSTALL_DIR);
    return folders;
}

class DlModuleLoader : public ModuleLoader {
public:
    HMODULE load(const std::string& name) override
    {
        const std::string file = ModuleFileName(name);
        for (const fs::path& folder : searchFolders()) {
            const fs::path candidate = folder / file;
            std::error_code ec;
            if (!fs::is_regular_file(candidate, ec))
                continue;
            if (StartedWithRaisedPrivileges() && !RootOnlyFile(candidate))
                continue;
            // Kept mapped after the last FreeLibrary: every ping worker loads and frees the
            // module, and mapping it afresh each time would also restart its counters.
            if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
                attach(module);
                return module;
            }
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    FARPROC symbol(HMODULE module, const std::string& name) override
    {
        void* entry = module ? dlsym(module, name.c_str()) : nullptr;
        if (!entry)
            SetLastError(ERROR_PROC_NOT_FOUND);
        return reinterpret_cast<FARPROC>(entry);
    }
    BOOL release(HMODULE module) override
    {
        if (!module || dlclose(module) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    }

private:
    static void attach(void* module)
    {
        if (auto hook = reinterpret_cast<ModuleAttachProc>(dlsym(module, kModuleAttachName))) {
            const std::vector<int> raw = TakeRawSocketsOpenedAtStart();
            hook(&SetLastError, raw.data(), int(raw.size()));
        }
        if (auto hook6 = reinterpret_cast<ModuleAttach6Proc>(dlsym(module, kModuleAttach6Name))) {
            const std::vector<int> raw6 = TakeRaw6SocketsOpenedAtStart();
            hook6(raw6.data(), int(raw6.size()));
        }
    }
};

} // namespace

std::string ModuleFileName(const std::string& windowsName)
{
    std::string base = windowsName;
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
        base.resize(base.size() - 4);
    return "libnk" + base + ".so";
}

ModuleLoader& ModuleLoader::real()
{
    // Immortal: a ping worker still in its echo when the program exits uses it afterwards.
    static auto* loader = new DlModuleLoader;
    return *loader;
}

HMODULE LoadLibraryA(const char* fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return service<ModuleLoader>().load(fileName);
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (!procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return service<ModuleLoader>().symbol(module, procName);
}

BOOL FreeLibrary(HMODULE module) { return service<ModuleLoader>().release(module); }

} // namespace platform
