#pragma once
// What passes between the program and the History page's module (libnkhistorypage.so): the
// rows' names, what a span shows, and a source that reads the store, exports, asks the user and
// guards the page's handlers. The module links Qt alone: a store, dialog or platform service of
// ours inside it would be a second copy, blind to what the program (or a test) set up.

#include "history/history_store.h"
#include "pingtest/pass_outcome.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// The rows' names as the grid's labels show them, rows 1 to 8 (index 0 unused).
using RowNames = std::array<QString, GridRows + 1>;

struct ChartData {
    std::vector<history::ChartPoint> points; // row then time, as the store gives them
    std::vector<history::Outage> outages;
    std::vector<QString> outageLayers; // per outage, the layers that failed as they read
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t bucketMs = 60'000;
};

// One line of the outage table, as it reads.
struct OutageRow {
    QString start;
    QString end;
    QString duration;
    QString layer; // every layer that failed: "Gateway, then DNS 2"
};

// A span as the page shows it.
struct HistoryShown {
    ChartData chart;
    std::vector<OutageRow> outages; // newest first: the one a user asks about is usually the last
    QString status;                 // why there is nothing to show; empty when there is
};

class HistorySource {
public:
    virtual ~HistorySource() = default;
    // Reads the store again for the span ending now.
    virtual HistoryShown read(history::ChartSpan span) = 0;
    // Asks for a file and writes the span's passes into it as CSV; says itself what failed.
    virtual void exportCsv(history::ChartSpan span) = 0;
    // Runs one of the page's handlers as the program runs its own: an exception that leaves it
    // reaches the program's error display.
    virtual void run(const std::function<void()>& handler) = 0;
};

// The module's one entry point. It returns no page to a program built for another interface:
// both sides pass C++ types, so a module left from an older build must not be used.
inline constexpr int HistoryPageInterface = 2;
inline constexpr const char* MakeHistoryPageName = "nkMakeHistoryPage";
using MakeHistoryPageProc = QWidget* (*)(int interfaceVersion, const RowNames& rows, HistorySource& source);
