/*
 * Builds a fixed column of rich-text labels and fills it from a diagnosis. The constructor makes
 * one label per layer, and later calls find it by the layer's numeric value, so layers must number
 * from 0 to LayerCount - 1. showChecking() drops the kept result and sets neutral titles; show()
 * keeps the new result and writes the headline and lines.
 */
#include "ui/diagnosis_panel.h"

#include <QLabel>

namespace {

constexpr int Width = 340;
constexpr int HeadlineTop = 20;
constexpr int HeadlineHeight = 40;
constexpr int LinesTop = 66;
// Layer i starts at LinesTop + i * LineHeight: the first at 66, the second at 95, and the last of
// twelve at 385, ending at 414.
constexpr int LineHeight = 29; // two lines of text; twelve layers in the page's height

QString colourOf(diagnosis::State state)
{
    switch (state) {
    case diagnosis::State::Ok: return QStringLiteral("#008000");
    case diagnosis::State::Degraded: return QStringLiteral("#b36b00");
    case diagnosis::State::Failed: return QStringLiteral("#d00000");
    case diagnosis::State::NotApplicable: break;
    }
    return QStringLiteral("#707070");
}

QLabel* makeLabel(QWidget* parent, const QString& name, int y, int height)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(0, y, Width, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::RichText);
    return label;
}

QString lineText(const diagnosis::LayerResult& r)
{
    // The host brings its own leading space, so a layer without one leaves no gap. It is escaped
    // because the label would read a "<" in it as markup.
    const QString host = r.host.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(r.host).toHtmlEscaped();
    // One arg() call fills all six places in a single pass, so a "%1" inside the host or the text
    // is not replaced in turn.
    return QStringLiteral("<span style=\"color:%1\"><b>%2</b></span> <b>%3</b>%4<br>%5: %6")
        .arg(colourOf(r.state), DiagnosisPanel::mark(r.state), QString::fromLatin1(diagnosis::LayerTitle(r.layer)), host,
             QString::fromLatin1(diagnosis::StateName(r.state)), QString::fromStdString(r.text).toHtmlEscaped());
}

} // namespace

DiagnosisPanel::DiagnosisPanel(QWidget* parent) : QFrame(parent)
{
    makeLabel(this, QStringLiteral("lblDiagnosisTitle"), 0, 18)->setText(QStringLiteral("<b>Diagnosis</b>"));
    headline_ = makeLabel(this, QStringLiteral("lblDiagnosisHeadline"), HeadlineTop, HeadlineHeight);
    headline_->setText(QStringLiteral("Shown after a test."));
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        lines_[std::size_t(i)] =
            makeLabel(this, QStringLiteral("lblDiagnosis_") + QString::fromLatin1(diagnosis::LayerName(diagnosis::Layer(i))),
                      LinesTop + i * LineHeight, LineHeight);
}

QString DiagnosisPanel::mark(diagnosis::State state)
{
    switch (state) {
    case diagnosis::State::Ok: return QStringLiteral("\u2714");       // heavy check mark
    case diagnosis::State::Degraded: return QStringLiteral("\u25B2"); // triangle: a warning
    case diagnosis::State::Failed: return QStringLiteral("\u2716");   // heavy cross
    case diagnosis::State::NotApplicable: break;
    }
    return QStringLiteral("\u2013"); // dash
}

void DiagnosisPanel::showChecking()
{
    // The verdict of the pass before must not stand beside fresh cells.
    shown_.reset();
    headline_->setText(QStringLiteral("Testing\u2026"));
    // Each layer waits under its title; rich text as the result will be, so the label keeps its
    // text control from pass to pass.
    for (int i = 0; i < diagnosis::LayerCount; ++i)
        lines_[std::size_t(i)]->setText(
            QStringLiteral("<span style=\"color:%1\"><b>%2</b></span> <b>%3</b>")
                .arg(colourOf(diagnosis::State::NotApplicable), mark(diagnosis::State::NotApplicable),
                     QString::fromLatin1(diagnosis::LayerTitle(diagnosis::Layer(i)))));
}

void DiagnosisPanel::show(const diagnosis::Diagnosis& result)
{
    shown_ = result;
    // A verdict or denied pings make the headline Failed at once. The loop only turns Ok into
    // Degraded; a layer's own Failed state does not change the headline's colour.
    diagnosis::State worst = result.verdict || result.pingsDenied ? diagnosis::State::Failed : diagnosis::State::Ok;
    for (const diagnosis::LayerResult& r : result.layers)
        if (worst == diagnosis::State::Ok && r.state == diagnosis::State::Degraded)
            worst = diagnosis::State::Degraded;
    headline_->setText(QStringLiteral("<span style=\"color:%1\"><b>%2</b></span> %3")
                           .arg(colourOf(worst), mark(worst), QString::fromStdString(result.headline).toHtmlEscaped()));
    // Only layers present in the result are written; one left out keeps the text it had.
    for (const diagnosis::LayerResult& r : result.layers)
        lines_[std::size_t(r.layer)]->setText(lineText(r));
}
