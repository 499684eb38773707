// The window's diagnosis in the lab's PC when a test runs before any Populate: the pass reads the
// machine's configuration itself, and the healthy lab is judged healthy.

#include "tests/support/lab_env.h"
#include "tests/support/test_window.h"

#include "diagnosis/diagnosis.h"
#include "session/pass_session.h"
#include "ui/controls/spin_edit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// The PC's resolver file, pointed at the lab's two working DNS servers while a test runs; only
// when it is the file mounted over /etc/resolv.conf here, never the machine's own.
class LabResolvers {
public:
    LabResolvers() : path_("/etc/netns/" + nk_test::LabVar("NK_LAB_PC_NS") + "/resolv.conf")
    {
        struct stat ours {}, seen {};
        if (::stat(path_.c_str(), &ours) != 0 || ::stat("/etc/resolv.conf", &seen) != 0 ||
            ours.st_dev != seen.st_dev || ours.st_ino != seen.st_ino)
            return;
        std::ifstream in(path_);
        std::ostringstream text;
        text << in.rdbuf();
        original_ = text.str();
        std::ofstream(path_) << "search lab\nnameserver " << nk_test::LabVar("NK_LAB_DNS1") << "\nnameserver "
                             << nk_test::LabVar("NK_LAB_DNS_OTHER") << "\noptions timeout:1 attempts:1\n";
        written_ = true;
    }
    ~LabResolvers()
    {
        if (written_)
            std::ofstream(path_) << original_;
    }
    bool written() const { return written_; }

private:
    std::string path_;
    std::string original_;
    bool written_ = false;
};

bool DiagnosisDelivered(const nk_test::TestWindow& window)
{
    QCoreApplication::processEvents();
    return !window.session().testing() && !window.session().diagnosisPending() &&
           window.session().lastDiagnosis().has_value();
}

} // namespace

TEST(LabDiagnosisWindow, TestBeforePopulateJudgesTheHealthyLabHealthy)
{
    NK_REQUIRE_LAB();
    if (nk_test::LabVar("NK_LAB_DNS_OTHER").empty() || nk_test::LabVar("NK_LAB_WWW").empty())
        GTEST_SKIP() << "skipped: this lab has no second DNS server or no host beyond its gateway";
    const LabResolvers resolvers;
    ASSERT_TRUE(resolvers.written()) << "not inside the lab's PC namespace";

    nk_test::TestWindow window;
    window.edTarget->setText(QStringLiteral("www.lab"));
    window.spinTimeOut->setValue(1000);
    ASSERT_TRUE(window.actTest->isEnabled());
    window.actTest->trigger();
    ASSERT_TRUE(nk_test::Eventually([&] { return DiagnosisDelivered(window); }, 30));

    const diagnosis::Diagnosis& found = *window.session().lastDiagnosis();
    std::string layers;
    for (const auto& layer : found.layers)
        layers += std::string(diagnosis::LayerName(layer.layer)) + " " + diagnosis::StateName(layer.state) + " (" +
                  layer.text + "); ";
    EXPECT_FALSE(found.verdict.has_value()) << found.headline << "\n" << layers;
    EXPECT_EQ(found.headline.find("No network adapter"), std::string::npos) << found.headline;
    EXPECT_EQ(found.layers[static_cast<int>(diagnosis::Layer::Gateway)].host, nk_test::LabVar("NK_LAB_GATEWAY"))
        << layers;
    EXPECT_EQ(found.layers[static_cast<int>(diagnosis::Layer::Target)].state, diagnosis::State::Ok) << layers;
}
