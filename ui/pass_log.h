#pragma once
// The window's passes into the history: a pass is kept at its end and written once its diagnosis
// is shown, with the layers and the verdict; a pass whose diagnosis never comes (a newer pass
// asked for one first, the window closed) is written without it.

#include "history/pass_from_grid.h"
#include "ui/history_writer.h"

#include <QObject>

#include <optional>

class TfrmMain;

namespace diagnosis {
struct Diagnosis;
}

class PassLog : public QObject {
    Q_OBJECT
public:
    PassLog(TfrmMain& window, const std::string& path);
    ~PassLog() override;

    // At the end of an evaluated pass, before its diagnosis is asked for.
    void passEnded(history::PassKind kind, std::int64_t startMs, std::int64_t endMs, const history::PassGrid& grid);
    HistoryWriter& writer() { return writer_; }

private:
    struct Pending {
        history::PassKind kind;
        std::int64_t startMs;
        std::int64_t endMs;
        std::string adapter;
        history::PassGrid grid;
    };
    void diagnosed(const diagnosis::Diagnosis& found);
    void writePending(const diagnosis::Diagnosis* found);

    TfrmMain& window_;
    std::optional<Pending> pending_;
    HistoryWriter writer_;
};
