#include "platform/registry/hive_text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

Hive sampleHive()
{
    Hive h;
    RegValues& v = h.createKey("Software\\netkestrel\\TfrmMain").values;
    SetRegValue(v, "FormVersion", RegValue::text("0"));
    SetRegValue(v, "Quote \"and\" back\\slash", RegValue::text("C:\\dir \"x\""));
    SetRegValue(v, "Lines", RegValue::text("a\r\nb\tc"));
    SetRegValue(v, "Nul", RegValue::text(std::string("a\0b", 3)));
    SetRegValue(v, "Utf8", RegValue::text("caf\xC3\xA9"));
    SetRegValue(v, "Empty", RegValue::text(""));
    SetRegValue(v, "", RegValue::text("default"));
    SetRegValue(v, "Count", RegValue::dword(0xDEADBEEF));
    SetRegValue(v, "Blob", RegValue::binary(std::string(200, '\x5A')));
    SetRegValue(v, "NoBytes", RegValue::binary(""));
    SetRegValue(v, "Expand", RegValue{REG_EXPAND_SZ, "%HOME%"});
    SetRegValue(v, "Multi", RegValue{REG_MULTI_SZ, std::string("a\0b\0\0", 5)});
    SetRegValue(v, "Short dword", RegValue{REG_DWORD, "\x01\x02"});
    h.createKey("Software\\Other");
    return h;
}

} // namespace

TEST(HiveText, EveryTypedValueRoundTrips)
{
    const Hive h = sampleHive();
    const HiveParse back = ParseHiveText(FormatHiveText(h));
    ASSERT_TRUE(back.ok) << back.line << ": " << back.error;
    EXPECT_EQ(back.hive, h);
}

TEST(HiveText, WritesRegedit4Text)
{
    Hive h;
    RegValues& v = h.createKey("Software\\netkestrel\\TfrmMain").values;
    SetRegValue(v, "FormVersion", RegValue::text("0"));
    SetRegValue(v, "edTarget_Text", RegValue::text("say \"hi\"\\"));
    SetRegValue(v, "Lines", RegValue::text("a\nb"));
    SetRegValue(v, "Count", RegValue::dword(42));
    EXPECT_EQ(FormatHiveText(h),
              "REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "\n[HKEY_CURRENT_USER\\Software\\netkestrel]\n"
              "\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\n"
              "\"FormVersion\"=\"0\"\n"
              "\"edTarget_Text\"=\"say \\\"hi\\\"\\\\\"\n"
              "\"Lines\"=hex(1):61,0a,62,00\n"
              "\"Count\"=dword:0000002a\n");
}

TEST(HiveText, ReadsWhatOtherEditorsWrite)
{
    const HiveParse p = ParseHiveText("\xEF\xBB\xBFREGEDIT4\r\n"
                                      "; a comment\r\n"
                                      "\r\n"
                                      "[hkey_current_user\\SOFTWARE\\netkestrel\\TfrmMain]  \r\n"
                                      "  \"A\" = \"x\"\r\n"
                                      "\"B\"=DWORD:2A\r\n"
                                      "\"C\"=hex:01,02,\\\r\n"
                                      "    03,04\r\n"
                                      "\"a\"=\"later wins\"\r\n");
    ASSERT_TRUE(p.ok) << p.line << ": " << p.error;
    const HiveKey* key = p.hive.findKey("Software\\NetKestrel\\tfrmmain");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*FindRegValue(key->values, "a"), RegValue::text("later wins"));
    EXPECT_EQ(*FindRegValue(key->values, "B"), RegValue::dword(42));
    EXPECT_EQ(*FindRegValue(key->values, "C"), RegValue::binary("\x01\x02\x03\x04"));
}

TEST(HiveText, RefusesWhatIsNoHive)
{
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"", 1},
        {"Windows Registry Editor Version 5.00\n", 1},
        {"REGEDIT4\n\"A\"=\"value before any key\"\n", 2},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USERS\\Software]\n", 2},
        {"REGEDIT4\n[-HKEY_CURRENT_USER\\Software]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a\\\\b]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=\"unterminated\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=\"bad \\n escape\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=\"x\" trailing\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=-\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=dword:123456789\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=hex:1,2g\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=hex:01,\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=hex:01,\\", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"=hex(zz):01\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\nstray text\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"A\"\"x\"\n", 3},
    };
    for (const auto& c : cases) {
        const HiveParse p = ParseHiveText(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.line, c.line) << c.text;
        EXPECT_FALSE(p.error.empty()) << c.text;
        EXPECT_TRUE(p.hive.keys().empty()) << c.text;
    }
}
