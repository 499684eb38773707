// The main window over a hive that is wrong, cut short or no hive at all, through the real
// registry in a folder of the test's own: the window starts with what it can use, nothing is
// lost, and an unreadable hive is kept aside for the user.

#include "tests/support/test_window.h"
#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/recording_dialogs.h"

#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace platform;
using namespace nk_test;

namespace {

// The key of the main window of this test program.
const std::string kKey = "Software\\badinput_tests\\TfrmMain";

class BadHive : public testing::Test {
protected:
    // The window's hive with the key header and then the given lines.
    void writeHive(const std::string& head, const std::string& lines)
    {
        WriteFileBytes(CurrentUserHivePath(), head + "[HKEY_CURRENT_USER\\" + kKey + "]\n" + lines);
    }

    std::unique_ptr<nk_test::TestWindow> start()
    {
        auto w = std::make_unique<nk_test::TestWindow>();
        // Never booted and never ticking: nothing may reach this machine's network.
        QObject::disconnect(w->timTesty, &QTimer::timeout, nullptr, nullptr);
        w->show();
        return w;
    }

    std::vector<std::string> keptAside() const
    {
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().filename().string().starts_with("netkestrel-registry.reg.corrupt-"))
                kept.push_back(ReadFileBytes(e.path().string()));
        return kept;
    }

    TempDir dir_;
    ScopedConfigHome home_{dir_.path()};
    RecordingDialogs dialogs_;
};

// A hive whose one key is depth levels of names of nameChars characters, with our value in it.
std::string deepKeyHive(std::size_t depth, std::size_t nameChars)
{
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < depth; ++i)
        text += "\\" + std::string(nameChars, 'k');
    return text + "]\n\"spinTTL_Value\"=\"7\"\n";
}

} // namespace

// Values of the wrong type are passed over one by one; the others are restored.
TEST_F(BadHive, ValuesOfTheWrongTypeLeaveThoseFieldsAtTheirFirstStartValues)
{
    writeHive("REGEDIT4\n", "\"spinSize_Value\"=dword:00000040\n"
                            "\"edTarget_Text\"=hex:67,77,2e,6c,61,62\n"
                            "\"spinTimeOut_Value\"=hex(b):88,13,00,00,00,00,00,00\n"
                            "\"spinTTL_Value\"=\"77\"\n");
    auto w = start();
    EXPECT_EQ(w->spinSize->text(), "32");
    EXPECT_EQ(w->edTarget->text(), "");
    EXPECT_EQ(w->spinTimeOut->text(), "5000");
    EXPECT_EQ(w->spinTTL->text(), "77") << "a good value next to bad ones is lost";
    EXPECT_TRUE(keptAside().empty()) << "a readable hive was set aside";
    w->close();
    w.reset();
    const auto saved = Registry::real().readKey(kKey);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*FindRegValue(*saved, "spinTTL_Value"), RegValue::text("77"));
    EXPECT_EQ(*FindRegValue(*saved, "spinSize_Value"), RegValue::text("32"));
}

// A hive that cannot be read gives first-start values, is kept aside byte for byte, and the
// next save writes a fresh hive beside it.
TEST_F(BadHive, UnreadableHiveIsKeptAsideAndTheWindowStartsAfresh)
{
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"cut inside a value", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\x]\n\"spinTTL_Value\"=\"7"},
        {"cut inside a key name", "REGEDIT4\n[HKEY_CURRENT_USER\\Softw"},
        {"not a hive at all", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20)},
        {"text of another kind", "<?xml version=\"1.0\"?><settings spinTTL=\"7\"/>\n"},
        {"a key 20,000 levels deep", deepKeyHive(20000, 1)},
        {"a key name of 256 characters", deepKeyHive(1, 256)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        WriteFileBytes(CurrentUserHivePath(), c.bytes);
        auto w = start();
        EXPECT_EQ(w->spinTTL->text(), "150") << c.why;
        w->spinTTL->setValue(88);
        w->close();
        w.reset();
        EXPECT_EQ(keptAside(), std::vector<std::string>{c.bytes}) << c.why;
        const auto saved = Registry::real().readKey(kKey);
        ASSERT_TRUE(saved.has_value()) << c.why << ": nothing saved after the bad hive";
        EXPECT_EQ(*FindRegValue(*saved, "spinTTL_Value"), RegValue::text("88")) << c.why;
    }
    EXPECT_TRUE(dialogs_.exceptions.isEmpty()) << dialogs_.exceptions.join('\n').toStdString();
}

// A hive cut at a line end is a shorter hive: what it holds is restored.
TEST_F(BadHive, HiveCutAtALineEndRestoresTheValuesItHolds)
{
    writeHive("REGEDIT4\n", "\"spinTTL_Value\"=\"66\"\n");
    auto w = start();
    EXPECT_EQ(w->spinTTL->text(), "66");
    EXPECT_EQ(w->spinSize->text(), "32");
    EXPECT_TRUE(keptAside().empty());
}
