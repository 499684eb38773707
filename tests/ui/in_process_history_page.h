#pragma once
// The History page's module as the window tests load it: the page linked into the test program,
// so that tests reach its controls by type; `missing` fails the load as for an absent file.
// Every other module is the real one.

#include "platform/core/last_error.h"
#include "platform/core/service.h"
#include "platform/modules/modules.h"
#include "ui/historypage/history_page.h"

namespace nk_test {

class InProcessHistoryPage final : public platform::ModuleLoader {
public:
    bool missing = false;

    platform::HMODULE load(const std::string& name) override
    {
        if (name != "historypage")
            return platform::ModuleLoader::real().load(name);
        if (missing) {
            platform::SetLastError(platform::ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return this;
    }
    platform::FARPROC symbol(platform::HMODULE module, const std::string& name) override
    {
        if (module != this)
            return platform::ModuleLoader::real().symbol(module, name);
        return name == MakeHistoryPageName ? reinterpret_cast<platform::FARPROC>(&make) : nullptr;
    }
    platform::BOOL release(platform::HMODULE module) override
    {
        return module == this ? platform::TRUE : platform::ModuleLoader::real().release(module);
    }

private:
    static QWidget* make(int interfaceVersion, const RowNames& rows, HistorySource& source)
    {
        return interfaceVersion == HistoryPageInterface ? new HistoryPage(rows, source) : nullptr;
    }

    platform::ScopedService<platform::ModuleLoader> use_{*this};
};

} // namespace nk_test
