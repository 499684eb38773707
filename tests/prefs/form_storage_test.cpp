/*
 * Checks how a form's place and preferences travel between its controls and the registry. A
 * typical test writes raw values under the form's key, builds a PrefsForm, calls onShow() to
 * restore and looks at the controls; in the other direction it sets controls, calls
 * onCloseQuery(true) or onDestroy() and reads the key back. The order of these calls matters: a
 * save needs a restore before it, and a second onShow() does not restore again. The tests on save
 * points and failed writes use a registry in memory instead of the file.
 */
#include "ui/controls/form_storage.h"
#include "ui/controls/window_placement.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/prefs/prefs_form.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/memory_registry.h"
#include "tests/support/recording_dialogs.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace platform;
using namespace nk_test;

namespace {

// The middle part comes from the executable's name; a form started under another name uses another
// key, as the test with the renamed executable shows.
const std::string kKey = "Software\\netkestrel\\TfrmMain";

QString sized(const char* name)
{
    // On a 1024x768 screen "NormPos" becomes "NormPos(1024x768)". Asking for the size at run time
    // lets the tests work on any screen.
    const QSize s = placement::screenSize();
    return QStringLiteral("%1(%2x%3)").arg(QString::fromLatin1(name)).arg(s.width()).arg(s.height());
}

// Puts the hive file into a temporary folder. dir_ comes before home_ because home_ is built from
// its path.
class FormStorageTest : public testing::Test {
protected:
    // A failed ASSERT leaves just this helper and not the test that called it, and it requires a
    // function that returns void.
    void store(const RegValues& values) { ASSERT_EQ(Registry::real().writeValues(kKey, values).code, NO_ERROR); }
    static RegValue text(const char* s) { return RegValue::text(s); }
    // A key that was not written gives an empty list, so the size and order checks fail plainly
    // instead of reading a missing value.
    RegValues stored() { return Registry::real().readKey(kKey).value_or(RegValues{}); }
    static QStringList names(const RegValues& values)
    {
        QStringList n;
        for (const auto& [name, v] : values)
            n << QString::fromStdString(name);
        return n;
    }

    TempDir dir_;
    ScopedConfigHome home_{dir_.path()};
    RecordingDialogs dialogs_;
};

} // namespace

TEST_F(FormStorageTest, RestoreCases)
{
    // Numbers are rounded and then brought into range: "32.6" gives 33, "99999" gives 9999, "-5"
    // gives 1 and "1e3" gives 1000. What cannot be read leaves the control alone, so "soon" and
    // "2,5" keep 5000. For a box just true and false count, in any case; "yes" and "1" change
    // nothing.
    const struct {
        const char* why;
        RegValues values;
        // Changes the form ahead of the restore where the first value would prove nothing:
        // chkToTray starts ticked, so it is unticked before "TRUE" has to tick it. May be empty.
        std::function<void(PrefsForm&)> before;
        std::function<bool(PrefsForm&)> holds;
    } cases[] = {
        {"above the range", {{"spinSize_Value", text("99999")}}, {}, [](PrefsForm& f) { return f.spinSize->text() == "9999"; }},
        {"a fraction rounds", {{"spinSize_Value", text("32.6")}}, {}, [](PrefsForm& f) { return f.spinSize->text() == "33"; }},
        {"below the range", {{"spinTTL_Value", text("-5")}}, {}, [](PrefsForm& f) { return f.spinTTL->text() == "1"; }},
        {"an exponent", {{"spinTimeOut_Value", text("1e3")}}, {}, [](PrefsForm& f) { return f.spinTimeOut->text() == "1000"; }},
        {"no number", {{"spinTimeOut_Value", text("soon")}}, {}, [](PrefsForm& f) { return f.spinTimeOut->text() == "5000"; }},
        {"a decimal comma is no number", {{"spinTimeOut_Value", text("2,5")}}, {}, [](PrefsForm& f) { return f.spinTimeOut->text() == "5000"; }},
        {"capitals tick", {{"chkToTray_Checked", text("TRUE")}}, [](PrefsForm& f) { f.chkToTray->setChecked(false); },
         [](PrefsForm& f) { return f.chkToTray->isChecked(); }},
        {"mixed case unticks", {{"chkToTray_Checked", text("fAlSe")}}, {}, [](PrefsForm& f) { return !f.chkToTray->isChecked(); }},
        {"other text leaves the box", {{"chkToTray_Checked", text("yes")}, {"chkRestoreOnWarn_Checked", text("1")}}, {},
         [](PrefsForm& f) { return f.chkToTray->isChecked() && !f.chkRestoreOnWarn->isChecked(); }},
        {"blanks around are trimmed", {{"edTarget_Text", text("  \tgw.lab  ")}, {"spinTestSpeed_Value", text(" 120 ")}}, {},
         [](PrefsForm& f) { return f.edTarget->text() == "gw.lab" && f.spinTestSpeed->text() == "120"; }},
        {"a non-text preference is skipped, the others restored",
         {{"spinTTL_Value", RegValue::dword(64)}, {"spinSize_Value", text("64")}}, {},
         [](PrefsForm& f) { return f.spinTTL->text() == "150" && f.spinSize->text() == "64"; }},
        {"a missing value keeps the control", {{"spinSize_Value", text("64")}}, [](PrefsForm& f) { f.edTarget->setText("kept"); },
         [](PrefsForm& f) { return f.edTarget->text() == "kept" && f.spinTTL->text() == "150"; }},
        {"an older version restores nothing", {{"FormVersion", text("-1")}, {"spinSize_Value", text("64")}}, {},
         [](PrefsForm& f) { return f.spinSize->text() == "32"; }},
    };
    for (const auto& c : cases) {
        // Without this the values of the previous case would still be in the file and would be
        // restored along with the new ones.
        std::filesystem::remove(CurrentUserHivePath());
        store(c.values);
        PrefsForm form;
        if (c.before)
            c.before(form);
        form.store.onShow();
        EXPECT_TRUE(c.holds(form)) << c.why;
    }
    // A preference of the wrong type or with unreadable text is passed over silently, unlike a
    // placement value of the wrong type.
    EXPECT_TRUE(dialogs_.exceptions.isEmpty()) << dialogs_.exceptions.join('\n').toStdString();
}

TEST_F(FormStorageTest, PlacementCases)
{
    const QString ppi = QString::number(placement::pixelsPerInch());
    // The stored text is left, top, right, bottom, while expected holds position and size:
    // "10,20,510,420" is 500 wide and 400 high. Commas and blanks both separate. With "50,60" the
    // right and bottom edges stay at the designed 409 + 670 = 1079 and 135 + 535 = 670, so the
    // size becomes 1029 by 610. A left edge equal to the right one is rejected and the designed
    // place stays.
    const struct {
        const char* why;
        RegValues values;
        QRect expected; // pos and size
    } cases[] = {
        {"the current resolution's entry", {{sized("NormPos").toStdString(), text("10,20,510,420")}, {"NormPos", text("1,1,2,2")}},
         QRect(10, 20, 500, 400)},
        {"the plain entry when this resolution has none", {{"NormPos(1x1)", text("1,1,2,2")}, {"NormPos", text("30 40, 330,240")}},
         QRect(30, 40, 300, 200)},
        {"an empty entry counts as none", {{sized("NormPos").toStdString(), text("")}, {"NormPos", text("30,40,330,240")}},
         QRect(30, 40, 300, 200)},
        {"missing words keep the window's own", {{"NormPos", text("50,60")}}, QRect(50, 60, 670 + 409 - 50, 535 + 135 - 60)},
        {"another pixels per inch keeps the designed place",
         {{"PixelsPerInch", text("144")}, {"NormPos", text("10,20,510,420")}}, QRect(409, 135, 670, 535)},
        {"the same pixels per inch applies it",
         {{"PixelsPerInch", RegValue::text(ppi.toStdString())}, {"NormPos", text("10,20,510,420")}}, QRect(10, 20, 500, 400)},
        {"left not less than right keeps the designed place", {{"NormPos", text("500,20,500,420")}}, QRect(409, 135, 670, 535)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(CurrentUserHivePath());
        store(c.values);
        PrefsForm form;
        form.store.onShow();
        EXPECT_EQ(QRect(form.pos(), form.size()), c.expected) << c.why;
    }
}

TEST_F(FormStorageTest, NonTextPlacementValueStopsTheRestoreWithTheSystemMessage)
{
    // message is null for the entry whose name contains the screen size; its text can just be put
    // together at run time, further down.
    const struct {
        std::string name;
        const char* message;
    } cases[] = {
        {"FormVersion", "Invalid data type for 'FormVersion'"},
        {"Flags", "Invalid data type for 'Flags'"},
        {"PixelsPerInch", "Invalid data type for 'PixelsPerInch'"},
        {"MinMaxPos", "Invalid data type for 'MinMaxPos'"},
        {sized("NormPos").toStdString(), nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(CurrentUserHivePath());
        // The recorder lives as long as the test, so messages of the previous case have to go
        // before the exact comparison.
        dialogs_.exceptions.clear();
        // The second value is a good one: it shows that the restore really ends at the bad value
        // and does not go on to the preferences.
        store({{c.name, RegValue::binary("\x01")}, {"spinSize_Value", text("64")}});
        PrefsForm form;
        form.store.onShow();
        const QString expected = c.message ? QString::fromLatin1(c.message)
                                           : QStringLiteral("Invalid data type for '%1'").arg(QString::fromStdString(c.name));
        EXPECT_EQ(dialogs_.exceptions, QStringList{expected});
        EXPECT_EQ(form.spinSize->text(), "32") << c.name << ": preferences are not restored";
        // A restore that was broken off still counts as done.
        EXPECT_TRUE(form.store.restored());
    }
}

TEST_F(FormStorageTest, FirstCloseWritesTheTwentyTwoValuesInOrder)
{
    PrefsForm form;
    form.store.onShow();
    form.show();
    // The blanks are there to be trimmed: the value expected in the registry is "srv.lab".
    form.edTarget->setText("  srv.lab ");
    form.store.onCloseQuery(true);
    const RegValues values = stored();
    const QSize s = placement::screenSize();
    const QString res = QStringLiteral("(%1x%2)").arg(s.width()).arg(s.height());
    // PrefsForm has neither the log-in box nor the alert controls, so the list ends with
    // chkRestoreOnWarn, the 22nd name.
    EXPECT_EQ(names(values),
              (QStringList{"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" + res, "MinMaxPos",
                           "NormPos" + res, "NormPos", "Visible", "chkPopulateAtStart_Checked",
                           "chkStartMinimised_Checked", "chkToTray_Checked", "chkTestAfterPop_Checked", "edTarget_Text",
                           "spinSize_Value", "spinTimeOut_Value", "spinTTL_Value", "chkTimedTesting_Checked",
                           "spinWarnSensitivity_Value", "chkWarnOnManual_Checked", "spinTestSpeed_Value",
                           "chkRestoreOnWarn_Checked"}));
    QStringList texts;
    for (const auto& [name, v] : values) {
        EXPECT_EQ(v.type, REG_SZ) << name;
        texts << QString::fromStdString(v.data);
    }
    const QRect r = form.geometry(); // the window's own area, without the frame
    // The edges are added up from position and size because QRect::right() and bottom() are one
    // less: left 10 and width 500 must be stored as 510, while right() gives 509.
    const QString norm = QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height());
    // In the order of the names above. Visible, the ninth, is "0" although the form is on the
    // screen, since this save comes from the close; a save at destruction writes "1".
    EXPECT_EQ(texts, (QStringList{"0", "0", "1", QString::number(placement::pixelsPerInch()), "-1,-1,-1,-1",
                                  "-1,-1,-1,-1", norm, norm, "0", "False", "False", "True", "False", "srv.lab", "32",
                                  "5000", "150", "False", "3", "False", "60", "False"}));
    EXPECT_TRUE(form.store.saved());
}

TEST_F(FormStorageTest, NumbersUseAPointWhateverTheLocale)
{
    const QLocale oldLocale;
    // German writes 12345 with a group point as "12.345" and uses a comma for decimals, so a
    // number formatted by the locale would be stored differently.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // If the locale is not installed, setlocale() changes nothing and the Qt default above is left
    // to do the work.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // where installed
    PrefsForm form;
    form.store.onShow();
    form.spinTimeOut->setValue(12345);
    form.store.onCloseQuery(true);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(oldLocale);
    EXPECT_EQ(*FindRegValue(stored(), "spinTimeOut_Value"), text("12345"));
    PrefsForm again;
    // Written after the form was built and before onShow(), which is when the values are read.
    // "1.5e3" with its point is 1500.
    store({{"spinSize_Value", text("1.5e3")}});
    again.store.onShow();
    EXPECT_EQ(again.spinSize->text(), "1500");
}

TEST_F(FormStorageTest, EveryPreferenceAndThePlaceRoundTrip)
{
    {
        // The inner block ends the first form before the second one reads, so what the second
        // shows can have come from the registry alone. The boxes and numbers all get something
        // other than their first value, for example 255 instead of 150.
        PrefsForm form;
        form.store.onShow();
        form.show();
        form.chkPopulateAtStart->setChecked(true);
        form.chkStartMinimised->setChecked(true);
        form.chkToTray->setChecked(false);
        form.chkTestAfterPop->setChecked(true);
        form.chkTimedTesting->setChecked(true);
        form.chkWarnOnManual->setChecked(true);
        form.chkRestoreOnWarn->setChecked(true);
        // Quotes and backslashes have a meaning of their own in the hive's text file, and the
        // accented letter lies outside ASCII; all must come back unchanged.
        form.edTarget->setText("name with \"quotes\" \\ and caf\u00e9");
        form.spinSize->setValue(9999);
        form.spinTimeOut->setValue(1);
        form.spinTTL->setValue(255);
        form.spinTestSpeed->setValue(600);
        form.spinWarnSensitivity->setValue(0);
        form.setGeometry(100, 120, 500, 460);
        form.store.onCloseQuery(true);
    }
    PrefsForm form;
    form.store.onShow();
    EXPECT_TRUE(form.chkPopulateAtStart->isChecked());
    EXPECT_TRUE(form.chkStartMinimised->isChecked());
    EXPECT_FALSE(form.chkToTray->isChecked());
    EXPECT_TRUE(form.chkTestAfterPop->isChecked());
    EXPECT_TRUE(form.chkTimedTesting->isChecked());
    EXPECT_TRUE(form.chkWarnOnManual->isChecked());
    EXPECT_TRUE(form.chkRestoreOnWarn->isChecked());
    EXPECT_EQ(form.edTarget->text(), QString("name with \"quotes\" \\ and caf\u00e9"));
    EXPECT_EQ(form.spinSize->text(), "9999");
    EXPECT_EQ(form.spinTimeOut->text(), "1");
    EXPECT_EQ(form.spinTTL->text(), "255");
    EXPECT_EQ(form.spinTestSpeed->text(), "600");
    EXPECT_EQ(form.spinWarnSensitivity->text(), "0");
    EXPECT_EQ(form.geometry(), QRect(100, 120, 500, 460));
}

TEST_F(FormStorageTest, RenamedExecutableStartsFromFirstRunValues)
{
    // Written under the key of "netkestrel", where the renamed program must not look.
    store({{"spinSize_Value", text("64")}, {"NormPos", text("10,20,510,420")}});
    PrefsForm renamed(QStringLiteral("/opt/bin/kestrel2.bin"));
    renamed.store.onShow();
    // The folder and the ending are dropped: "/opt/bin/kestrel2.bin" gives "kestrel2".
    EXPECT_EQ(renamed.store.formKeyPath(), "Software\\kestrel2\\TfrmMain");
    EXPECT_EQ(renamed.spinSize->text(), "32");
    EXPECT_EQ(QRect(renamed.pos(), renamed.size()), QRect(409, 135, 670, 535));
}

TEST_F(FormStorageTest, CorruptHiveGivesFirstRunValuesAndIsKeptAside)
{
    // The closing quote after 64 is missing, which makes the file unreadable as a whole.
    WriteFileBytes(CurrentUserHivePath(), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\n\"spinSize_Value\"=\"64\n");
    PrefsForm form;
    form.store.onShow();
    EXPECT_EQ(form.spinSize->text(), "32");
    form.store.onCloseQuery(true);
    // The save starts a new file with the full set of 22 values; nothing of the damaged one is
    // mixed in.
    EXPECT_EQ(stored().size(), 22u);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        kept += e.path().filename().string().starts_with("netkestrel-registry.reg.corrupt-");
    // Adding up the comparisons counts the matching files. One means that the damaged file was
    // kept, and that the save after the restore did not put a second one aside.
    EXPECT_EQ(kept, 1);
}

TEST_F(FormStorageTest, SavePoints)
{
    MemoryRegistry reg;
    // Dereferences the key and the value without a check, so it can be called once the first save
    // has been made.
    auto visible = [&] { return FindRegValue(reg.hive.findKey(kKey)->values, "Visible")->data; };
    {
        // onShow() is left out, so the form holds no restored values, and saving it could
        // overwrite good ones with its first values.
        PrefsForm neverShown;
        neverShown.store.onCloseQuery(true);
        neverShown.store.onDestroy();
        EXPECT_EQ(reg.writes, 0) << "no save before a restore";
    }
    {
        PrefsForm form;
        form.store.onShow();
        form.store.onCloseQuery(false);
        EXPECT_EQ(reg.writes, 0) << "a refused close saves nothing";
        // The refused close left the save still to be done, so the destruction does it, with
        // Visible as "1".
        form.store.onDestroy();
        EXPECT_EQ(reg.writes, 1);
        EXPECT_EQ(visible(), "1");
    }
    {
        PrefsForm form;
        form.store.onShow();
        // The accepted close saves, and onDestroy() then finds the work done: the count goes from
        // 1 to 2 and stays there.
        form.store.onCloseQuery(true);
        form.store.onDestroy();
        EXPECT_EQ(reg.writes, 2) << "the destruction does not save again";
        EXPECT_EQ(visible(), "0");
    }
    {
        PrefsForm inactive;
        // Set before onShow(), so the whole cycle runs inactive and the count of 2 from the blocks
        // above does not move.
        inactive.store.setActive(false);
        inactive.store.onShow();
        inactive.store.onCloseQuery(true);
        inactive.store.onDestroy();
        EXPECT_EQ(reg.writes, 2) << "an inactive store saves nothing";
    }
}

TEST_F(FormStorageTest, FailedWriteStopsTheSaveWithTheSystemMessage)
{
    MemoryRegistry reg;
    reg.failOn = "spinTTL_Value";
    PrefsForm form;
    form.store.onShow();
    form.store.onCloseQuery(true);
    // Called after the failed save to show that the user gets one message and not a second at
    // destruction.
    form.store.onDestroy();
    EXPECT_EQ(dialogs_.exceptions, QStringList{"Failed to set data for 'spinTTL_Value'"});
    // The values are written in order: spinTimeOut_Value comes just before the refused one and is
    // there, chkTimedTesting_Checked comes just after it and is missing.
    const RegValues& values = reg.hive.findKey(kKey)->values;
    EXPECT_NE(FindRegValue(values, "spinTimeOut_Value"), nullptr);
    EXPECT_EQ(FindRegValue(values, "chkTimedTesting_Checked"), nullptr);
}

TEST_F(FormStorageTest, ComingBackFromTheTrayKeepsWhatTheUserSet)
{
    store({{"spinSize_Value", text("64")}, {"NormPos", text("10,20,510,420")}});
    PrefsForm form;
    form.store.onShow();
    form.show();
    ASSERT_EQ(form.spinSize->text(), "64");
    form.spinSize->setValue(128);
    form.move(40, 50);
    form.hide();
    // The registry still holds 64 and the place 10,20 at this point, so a second restore would
    // throw away the 128 and the move to 40,50.
    form.store.onShow();
    form.show();
    EXPECT_EQ(form.spinSize->text(), "128");
    EXPECT_EQ(form.pos(), QPoint(40, 50));
    // Hidden in the tray and ended from there: the changes still reach the registry.
    form.hide();
    // No onCloseQuery() came before, so this is the one save of the test.
    form.store.onDestroy();
    EXPECT_EQ(*FindRegValue(stored(), "spinSize_Value"), text("128"));
    // "2" for the hidden form, where the form saved while on the screen had "1".
    EXPECT_EQ(*FindRegValue(stored(), "ShowCmd"), text("2"));
}
