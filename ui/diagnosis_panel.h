#pragma once
// The diagnosis beside the grid: a headline and one line per layer, each with a mark that is a
// symbol as well as a colour. It shows what the pass session delivers; the probes run there.

#include "diagnosis/diagnosis.h"

#include <QFrame>

#include <array>
#include <optional>

class QLabel;

class DiagnosisPanel : public QFrame {
    Q_OBJECT
public:
    explicit DiagnosisPanel(QWidget* parent);

    // From a pass's start until its diagnosis comes.
    void showChecking();
    void show(const diagnosis::Diagnosis& result);

    const std::optional<diagnosis::Diagnosis>& shown() const { return shown_; }

    // The mark of a state: a symbol that reads without colour.
    static QString mark(diagnosis::State state);

private:
    QLabel* headline_ = nullptr;
    std::array<QLabel*, diagnosis::LayerCount> lines_{};
    std::optional<diagnosis::Diagnosis> shown_;
};
