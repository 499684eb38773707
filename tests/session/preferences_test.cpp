// The preferences as one value: what the settings store's key gives a window-less run, read as
// the window's store restores its fields, and the names and order the store keeps them under.

#include "session/preferences.h"

#include "tests/support/memory_registry.h"

#include <gtest/gtest.h>

namespace {

const std::string AppKey = "Software\\netkestrel";
const std::string FormKey = AppKey + "\\TfrmMain";

Preferences Stored(const platform::RegValues& values)
{
    nk_test::MemoryRegistry registry;
    registry.hive.createKey(FormKey).values = values;
    return LoadPreferences(AppKey, FormKey);
}

platform::RegValues Text(const std::string& name, const std::string& text)
{
    return {{name, platform::RegValue::text(text)}};
}

} // namespace

// The ping's time-out: what the page's field shows after the store's restore is what a pass sends.
TEST(Preferences, StoredTimeOutAsTheFieldRestoresIt)
{
    struct Case {
        const char* stored;
        int timeOutMs;
    };
    const Case cases[] = {
        {"500", 500},   {" 500\t", 500},  {"1e3", 1000},   {"+750.4", 750},      {"750.5", 751},
        {"0", 1},       {"-3", 1},        {"999999", 99999}, {"abc", 5000},      {"", 5000},
        {"1,5", 5000},  {"0x10", 5000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stored(Text("spinTimeOut_Value", c.stored)).timeOutMs, c.timeOutMs) << '"' << c.stored << '"';
}

TEST(Preferences, WithoutAStoredValueTheFirstRunsValuesHold)
{
    const Preferences p = Stored({});
    EXPECT_EQ(p.pingSize, 32);
    EXPECT_EQ(p.timeOutMs, 5000) << "the page's time-out, not the echo client's 4000 ms";
    EXPECT_EQ(p.ttl, 150);
    EXPECT_EQ(p.warnSensitivity, 3);
    EXPECT_EQ(p.testSpeedSecs, 60);
    EXPECT_TRUE(p.toTray);
    EXPECT_FALSE(p.restoreOnWarn);
    EXPECT_EQ(p.target, "");
}

TEST(Preferences, SwitchesTargetAndSkippedValues)
{
    platform::RegValues values = {
        {"chkRestoreOnWarn_Checked", platform::RegValue::text("TRUE")},
        {"chkToTray_Checked", platform::RegValue::text(" false ")},
        {"chkWarnOnManual_Checked", platform::RegValue::text("yes")},
        {"edTarget_Text", platform::RegValue::text("  198.18.9.9 \r\n")},
        {"spinTTL_Value", platform::RegValue::dword(64)}, // not text: skipped
        {"spinSize_Value", platform::RegValue::text("64")},
    };
    const Preferences p = Stored(values);
    EXPECT_TRUE(p.restoreOnWarn);
    EXPECT_FALSE(p.toTray);
    EXPECT_FALSE(p.warnOnManual);
    EXPECT_EQ(p.target, "198.18.9.9");
    EXPECT_EQ(p.ttl, 150);
    EXPECT_EQ(p.pingSize, 64);
}

// A key kept by an older form version restores nothing; a placement value that is not text
// stops the restore with the store's own error.
TEST(Preferences, FormVersionAndPlacementTypes)
{
    platform::RegValues older = Text("FormVersion", "-1");
    older.emplace_back("spinSize_Value", platform::RegValue::text("64"));
    EXPECT_EQ(Stored(older).pingSize, 32);

    platform::RegValues wrong = {{"NormPos", platform::RegValue::dword(1)}};
    EXPECT_THROW(Stored(wrong), platform::ERegistryException);
}

TEST(Preferences, ClampAndAlertRules)
{
    Preferences typed;
    typed.pingSize = -5;
    typed.timeOutMs = 999999999;
    typed.warnAfterPasses = 0;
    typed.warnSlowReply = true;
    typed.slowReplyMs = 0;
    const Preferences p = typed.clamped();
    EXPECT_EQ(p.pingSize, 1);
    EXPECT_EQ(p.timeOutMs, 99999);
    const AlertRules rules = typed.alertRules();
    EXPECT_EQ(rules.failingInARow, 1);
    EXPECT_EQ(rules.slowerThanMs, 1);

    const Preferences d = Preferences::UseDefaults();
    EXPECT_TRUE(d.restoreOnWarn);
    EXPECT_TRUE(d.populateAtStart);
    EXPECT_EQ(d.timeOutMs, 5000);
}

// Stored files rely on these names and this order.
TEST(Preferences, StoredNamesInTheirOrder)
{
    EXPECT_EQ(StoredPreferenceNames(),
              (QStringList{"chkPopulateAtStart.Checked", "chkStartMinimised.Checked", "chkToTray.Checked",
                           "chkTestAfterPop.Checked", "edTarget.Text", "spinSize.Value", "spinTimeOut.Value",
                           "spinTTL.Value", "chkTimedTesting.Checked", "spinWarnSensitivity.Value",
                           "chkWarnOnManual.Checked", "spinTestSpeed.Value", "chkRestoreOnWarn.Checked",
                           "chkStartAtLogin.Checked", "spinWarnAfter.Value", "chkWarnSlowReply.Checked",
                           "spinSlowReplyMs.Value", "chkTellRecovery.Checked", "edCheckAddress.Text"}));
}
