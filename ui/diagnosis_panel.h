#pragma once
// The diagnosis beside the grid: a headline and one line per layer, each with a mark that is a
// symbol as well as a colour. The probes of a diagnosis run on a thread of their own, which hands
// the result to the main thread; only the newest diagnosis is shown, and one that ends after the
// panel is gone is dropped.

#include "diagnosis/diagnosis.h"

#include <QFrame>

#include <array>
#include <memory>
#include <optional>

class QLabel;

class DiagnosisPanel : public QFrame {
    Q_OBJECT
public:
    explicit DiagnosisPanel(QWidget* parent);
    ~DiagnosisPanel() override;

    // Runs the probes for this pass and then shows its diagnosis.
    void diagnose(const diagnosis::Facts& facts, const diagnosis::Grid& grid, int timeoutMs);
    void show(const diagnosis::Diagnosis& result);

    bool pending() const { return pending_; }
    const std::optional<diagnosis::Diagnosis>& shown() const { return shown_; }

    // The mark of a state: a symbol that reads without colour.
    static QString mark(diagnosis::State state);

signals:
    // The diagnosis that diagnose() asked for, as it is shown; not for one a newer call replaced.
    void diagnosed(const diagnosis::Diagnosis& result);

private:
    struct Mailbox;
    void deliver(const diagnosis::Diagnosis& result, int generation);

    QLabel* headline_ = nullptr;
    std::array<QLabel*, diagnosis::LayerCount> lines_{};
    std::shared_ptr<Mailbox> mailbox_;
    int generation_ = 0;
    bool pending_ = false;
    std::optional<diagnosis::Diagnosis> shown_;
};
