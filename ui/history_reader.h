#pragma once
// The History page's source in the program: the store opened only to read, each span's chart,
// outages and status as the page shows them, and "Export CSV…" written as the folder's owner.

#include "ui/history_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HistoryReader final : public HistorySource {
public:
    explicit HistoryReader(std::string path = history::DefaultHistoryPath());
    ~HistoryReader() override;

    void setStorePath(const std::string& path);
    // The clock "now" is read from; UTC milliseconds.
    void setClock(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

    HistoryShown read(history::ChartSpan span) override;
    void exportCsv(history::ChartSpan span) override;
    void run(const std::function<void()>& handler) override;

private:
    // The store, opened on first use; `status` says why there is none.
    history::HistoryStore* store(QString& status);

    std::string path_;
    std::unique_ptr<history::HistoryStore> store_;
    QString unreadable_; // why the store could not be opened, when it could not
    std::function<std::int64_t()> nowMs_;
};

// "1 h 05 min", "2 min 10 s", "40 s".
QString DurationText(std::int64_t ms);
