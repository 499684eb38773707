// The diagnosis panel on the IP Test page, offscreen: where it stands and what each line says
// and marks. Which diagnosis is delivered is the session's (tests/session).

#include "tests/diagnosis/panel_scene.h"
#include "session/pass_session.h"
#include "ui/diagnosis_panel.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <set>

namespace {

using namespace diagnosis;

// Finds the line by its object name, "lblDiagnosis_" followed by LayerName, so the panel's labels
// have to keep that scheme. The label must exist, as the pointer is used at once. The text
// returned is the label's HTML source, not what the eye reads.
QString LineOf(const DiagnosisPanel& panel, Layer layer)
{
    return panel.findChild<QLabel*>(QStringLiteral("lblDiagnosis_") + LayerName(layer))->text();
}

// Null when the window has no such child; the placement test asserts this before it looks at the
// geometry.
DiagnosisPanel* PanelOf(const nk_test::TestWindow& w) { return w.findChild<DiagnosisPanel*>(QStringLiteral("DiagnosisPanel1")); }

QString Headline(const DiagnosisPanel& panel)
{
    return panel.findChild<QLabel*>(QStringLiteral("lblDiagnosisHeadline"))->text();
}

TEST(DiagnosisPanel, StandsOnTheIpTestPageRightOfTheButtons)
{
    nk_test::TestWindow w;
    DiagnosisPanel* panel = PanelOf(w);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), w.tsMainApp);
    // QRect::right() is left + width - 1, the last column inside, so the strict comparison means
    // that button and panel share no column.
    EXPECT_GT(panel->geometry().left(), w.Button1->geometry().right());
    EXPECT_LE(panel->geometry().right(), 670);
    // Every layer's line, the web and large packets at the end included, within the panel and the page.
    const QLabel* last = panel->findChild<QLabel*>(QStringLiteral("lblDiagnosis_mtu"));
    // Also keeps the loop below from passing on an empty list of labels.
    ASSERT_NE(last, nullptr);
    // A label's geometry is relative to its parent, so comparing it with the panel's own rect fits
    // labels placed directly in the panel.
    for (const QLabel* line : panel->findChildren<QLabel*>())
        EXPECT_TRUE(panel->rect().contains(line->geometry())) << line->objectName().toStdString();
    EXPECT_LE(panel->geometry().bottom(), w.PageControl1->minimumHeight());
}

TEST(DiagnosisPanel, EveryLayerHasASymbolBesideItsColour)
{
    // A set drops duplicates: if two states shared a mark, three entries would be left instead of
    // four.
    const std::set<QString> marks{DiagnosisPanel::mark(State::Ok), DiagnosisPanel::mark(State::Degraded),
                                  DiagnosisPanel::mark(State::Failed), DiagnosisPanel::mark(State::NotApplicable)};
    EXPECT_EQ(marks.size(), 4u) << "each state reads apart without colour";

    nk_test::TestWindow w;
    const Grid grid = nk_test::ShowScene(w);
    const Diagnosis d = Diagnose(nk_test::SceneFacts(), grid, nk_test::SceneProbes());
    DiagnosisPanel& panel = *PanelOf(w);
    panel.show(d);
    for (const LayerResult& r : d.layers) {
        const QString line = LineOf(panel, r.layer);
        EXPECT_TRUE(line.contains(DiagnosisPanel::mark(r.state))) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromLatin1(LayerTitle(r.layer)))) << line.toStdString();
        // The panel escapes the text, so the expected text is escaped in the same way before the
        // search.
        EXPECT_TRUE(line.contains(QString::fromStdString(r.text).toHtmlEscaped())) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromLatin1(StateName(r.state)))) << line.toStdString();
    }
    // In the scene DNS 2 fails its pings but its query is answered, which makes the layer
    // Degraded, not Failed.
    EXPECT_TRUE(LineOf(panel, Layer::Dns2).contains(DiagnosisPanel::mark(State::Degraded)));
    EXPECT_TRUE(Headline(panel).contains(QStringLiteral("Everything works; DNS 2 ignores ping but answers queries")));
    EXPECT_TRUE(Headline(panel).contains(DiagnosisPanel::mark(State::Degraded)));
}

TEST(DiagnosisPanel, HostileTextStaysText)
{
    nk_test::TestWindow w;
    Facts facts = nk_test::SceneFacts();
    // Holds a tag and an entity that looks escaped already. Escaping once turns "<b>" into
    // "&lt;b&gt;" and "&amp;" into "&amp;amp;"; no escaping or a second round would give other
    // text.
    facts.target = "<b>x</b>&amp;";
    DiagnosisPanel& panel = *PanelOf(w);
    panel.show(Diagnose(facts, Grid{}, {}));
    EXPECT_TRUE(LineOf(panel, Layer::Target).contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;amp;")));
}

// The window's panel shows what the session delivers, as it is delivered.
TEST(DiagnosisPanel, ShowsTheSessionsDiagnosis)
{
    nk_test::TestWindow w;
    // ShowScene fills the window's fields and returns the grid that Diagnose reads.
    const Diagnosis d = Diagnose(nk_test::SceneFacts(), nk_test::ShowScene(w), nk_test::SceneProbes());
    // Handed to the session, not to the panel: the test does not call show(), so the window's own
    // wiring must carry it there.
    w.session().acceptDiagnosis(d);
    DiagnosisPanel& panel = *PanelOf(w);
    ASSERT_TRUE(panel.shown());
    EXPECT_EQ(panel.shown()->headline, d.headline);
    // Searched for unescaped, which works while the headline has no character that HTML escaping
    // changes.
    EXPECT_TRUE(Headline(panel).contains(QString::fromStdString(d.headline)));
}

} // namespace
