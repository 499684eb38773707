/*
 * Records a pass in order: open the store if needed, read the lasting outage, append, then tell
 * the journal. The journal hears only of passes that were stored.
 */
#include "history/history_store.h"
#include "history/outage_journal.h"

namespace history {

PassRecorder::PassRecorder(std::string path) : path_(std::move(path)) {}

std::optional<RecorderNotice> PassRecorder::record(const PassRecord& pass)
{
    if (failed_)
        return std::nullopt;
    std::optional<SetAside> setAside;
    if (!store_) {
        Result<std::unique_ptr<HistoryStore>> opened = HistoryStore::Open(path_);
        if (!opened.ok()) {
            failed_ = true;
            return opened.error;
        }
        store_ = std::move(opened.value);
        // Kept until the append succeeds; if that fails, its error is returned instead of this
        // notice.
        setAside = store_->setAside();
    }
    const std::optional<Outage> open = LastingOutage(*store_, pass.startMs);
    if (StoreError error = store_->append(pass); !error.ok()) {
        failed_ = true;
        return error;
    }
    JournalOutages(open, pass);
    return setAside ? std::optional<RecorderNotice>(*setAside) : std::nullopt;
}

} // namespace history
