// The diagnosis panel on the IP Test page, offscreen: what each line says and marks, and which
// diagnosis it shows when probes end out of order or after the panel is gone.

#include "platform/core/message_pump.h"
#include "platform/core/service.h"
#include "tests/diagnosis/panel_scene.h"
#include "tests/support/fake_probes.h"
#include "session/pass_session.h"
#include "ui/diagnosis_panel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <set>

namespace {

using namespace diagnosis;

QString LineOf(const DiagnosisPanel& panel, Layer layer)
{
    return panel.findChild<QLabel*>(QStringLiteral("lblDiagnosis_") + LayerName(layer))->text();
}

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
    EXPECT_GT(panel->geometry().left(), w.Button1->geometry().right());
    EXPECT_LE(panel->geometry().right(), 670);
}

TEST(DiagnosisPanel, EveryLayerHasASymbolBesideItsColour)
{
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
        EXPECT_TRUE(line.contains(QString::fromStdString(r.text).toHtmlEscaped())) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromLatin1(StateName(r.state)))) << line.toStdString();
    }
    EXPECT_TRUE(LineOf(panel, Layer::Dns2).contains(DiagnosisPanel::mark(State::Degraded)));
    EXPECT_TRUE(Headline(panel).contains(QStringLiteral("Everything works; DNS 2 ignores ping but answers queries")));
    EXPECT_TRUE(Headline(panel).contains(DiagnosisPanel::mark(State::Degraded)));
}

TEST(DiagnosisPanel, HostileTextStaysText)
{
    nk_test::TestWindow w;
    Facts facts = nk_test::SceneFacts();
    facts.target = "<b>x</b>&amp;";
    DiagnosisPanel& panel = *PanelOf(w);
    panel.show(Diagnose(facts, Grid{}, {}));
    EXPECT_TRUE(LineOf(panel, Layer::Target).contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;amp;")));
}

// Answers DNS 1's query only when released; counts the probe runs that have ended.
struct GatedProbes final : nk_test::FakeProbes {
    platform::IPAddr held = 0;
    bool released = false;
    int ended = 0;
    std::condition_variable change;
    platform::DnsStatus dnsQuery(platform::IPAddr server, const std::string& name, int timeoutMs) override
    {
        {
            std::unique_lock hold(gate);
            change.wait(hold, [&] { return released || server != held; });
        }
        const auto status = FakeProbes::dnsQuery(server, name, timeoutMs);
        std::lock_guard hold(gate);
        ++ended;
        change.notify_all();
        return status;
    }
    void release()
    {
        std::lock_guard hold(gate);
        released = true;
        change.notify_all();
    }
    void awaitEnded(int count)
    {
        std::unique_lock hold(gate);
        change.wait_for(hold, std::chrono::seconds(10), [&] { return ended >= count; });
    }
    std::mutex gate;
};

platform::IPAddr Ip(const std::string& dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted.c_str(), &a);
    return a.s_addr;
}

void ProcessFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        platform::WaitForMessages(10);
}

TEST(DiagnosisPanel, OnlyTheNewestDiagnosisIsShown)
{
    static GatedProbes probes; // outlives every probe thread
    platform::ScopedService<platform::NetworkProbes> use(probes);
    Facts first = nk_test::SceneFacts();
    first.dns2.clear();
    first.dns1 = "198.18.1.77";
    probes.held = Ip(first.dns1);
    Facts second = nk_test::SceneFacts();
    second.dns2.clear();
    probes.dns = {{Ip(second.dns1), platform::DnsStatus::Answers}};

    nk_test::TestWindow w;
    DiagnosisPanel& panel = *PanelOf(w);
    PassSession& session = w.session();
    session.diagnose(first, Grid{}, 1000);
    EXPECT_TRUE(session.diagnosisPending());
    session.diagnose(second, Grid{}, 1000);
    for (int i = 0; i < 500 && session.diagnosisPending(); ++i)
        platform::WaitForMessages(10);
    ASSERT_FALSE(session.diagnosisPending());
    EXPECT_EQ(panel.shown()->layers[std::size_t(Layer::Dns1)].host, second.dns1);

    probes.release(); // the older pass's probes end now
    probes.awaitEnded(2);
    ProcessFor(100);
    EXPECT_EQ(panel.shown()->layers[std::size_t(Layer::Dns1)].host, second.dns1);
    EXPECT_EQ(panel.shown()->layers[std::size_t(Layer::Dns1)].state, State::Ok);
}

TEST(DiagnosisPanel, ProbesThatEndAfterThePanelIsGoneTouchNothing)
{
    static GatedProbes probes;
    platform::ScopedService<platform::NetworkProbes> use(probes);
    Facts facts = nk_test::SceneFacts();
    facts.dns2.clear();
    probes.held = Ip(facts.dns1);
    {
        nk_test::TestWindow w;
        w.session().diagnose(facts, Grid{}, 1000);
    }
    probes.release();
    probes.awaitEnded(1);
    ProcessFor(100);
    EXPECT_EQ(probes.ended, 1);
}

} // namespace
