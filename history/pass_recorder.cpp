#include "history/history_store.h"

namespace history {

PassRecorder::PassRecorder(std::string path) : path_(std::move(path)) {}

std::optional<std::string> PassRecorder::record(const PassRecord& pass)
{
    if (failed_)
        return std::nullopt;
    std::string notice;
    if (!store_) {
        Result<std::unique_ptr<HistoryStore>> opened = HistoryStore::Open(path_);
        if (!opened.ok()) {
            failed_ = true;
            return opened.error + "; passes are not recorded";
        }
        store_ = std::move(opened.value);
        notice = store_->notice();
    }
    if (std::string error = store_->append(pass); !error.empty()) {
        failed_ = true;
        return error + "; passes are not recorded";
    }
    return notice.empty() ? std::nullopt : std::optional(notice);
}

} // namespace history
