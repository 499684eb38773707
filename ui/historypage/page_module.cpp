// libnkhistorypage.so: the History page, made when its tab is first shown.

#include "ui/historypage/history_page.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) QWidget* nkMakeHistoryPage(int interfaceVersion, const RowNames& rows,
                                                                              HistorySource& source)
{
    if (interfaceVersion != HistoryPageInterface)
        return nullptr;
    return new HistoryPage(rows, source);
}

static_assert(std::is_same_v<decltype(&nkMakeHistoryPage), MakeHistoryPageProc>);
