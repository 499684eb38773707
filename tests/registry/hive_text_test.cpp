/*
 * Tests the text form of a hive in both directions: FormatHiveText writes a Hive as REGEDIT4 text
 * and ParseHiveText reads such text back. Some tests fix the exact text or the exact values,
 * others send a hive or a text through both functions and demand the same thing back. Small
 * helpers build a sample hive and texts that sit on or just past the limits. A refused text must
 * give a line number, an error message and an empty hive. Everything happens on strings in memory.
 */
#include "platform/registry/hive_text.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// One key holds a value for each awkward case: quotes and backslashes in names and data, control
// characters, a NUL, non-ASCII bytes, empty data and an empty name. A new value type or escaping
// rule needs an entry here to be covered by the round-trip tests.
Hive sampleHive()
{
    Hive h;
    // This reference points into the hive, so all its values are set before the next key is
    // created.
    RegValues& v = h.createKey("Software\\netkestrel\\TfrmMain").values;
    SetRegValue(v, "FormVersion", RegValue::text("0"));
    SetRegValue(v, "Quote \"and\" back\\slash", RegValue::text("C:\\dir \"x\""));
    SetRegValue(v, "Lines", RegValue::text("a\r\nb\tc"));
    // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
    // end after "a".
    SetRegValue(v, "Nul", RegValue::text(std::string("a\0b", 3)));
    SetRegValue(v, "Utf8", RegValue::text("caf\xC3\xA9"));
    SetRegValue(v, "Empty", RegValue::text(""));
    SetRegValue(v, "", RegValue::text("default"));
    SetRegValue(v, "Count", RegValue::dword(0xDEADBEEF));
    SetRegValue(v, "Blob", RegValue::binary(std::string(200, '\x5A')));
    SetRegValue(v, "NoBytes", RegValue::binary(""));
    SetRegValue(v, "Expand", RegValue{REG_EXPAND_SZ, "%HOME%"});
    // Five bytes: "a" and "b", each closed by a NUL, then the NUL that ends the list.
    SetRegValue(v, "Multi", RegValue{REG_MULTI_SZ, std::string("a\0b\0\0", 5)});
    // Two bytes under a type that normally has four: the dword: form cannot express that length,
    // so type and raw bytes must both survive some other way.
    SetRegValue(v, "Short dword", RegValue{REG_DWORD, "\x01\x02"});
    // A key without values must survive the round trip too.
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
    // Only the deepest key was created, yet its parents are listed before it. The line break in
    // "a\nb" rules out the quoted form, so the text is written as hex(1): 61, 0a, 62 and a closing
    // 00. The number 42 is 2a, padded to eight digits.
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
    // Covers a byte order mark, CRLF line ends, a comment, a root name in lower case, spaces
    // around names and '=', a dword shorter than eight digits, and hex data continued on an
    // indented line after a backslash.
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
    // "A" and "a" are one name, so the second assignment replaces the first.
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

namespace {

// depth parts of nameChars copies of part each, joined by '\'.
std::string keyPath(std::size_t depth, std::size_t nameChars, const std::string& part = "k")
{
    std::string name;
    // Counts copies of part, not bytes: 255 copies of a two-byte character make a name of 510
    // bytes.
    for (std::size_t i = 0; i < nameChars; ++i)
        name += part;
    std::string path = name;
    // Starts at 1 because path already holds the first name; keyPath(3, 2) gives kk\kk\kk.
    for (std::size_t i = 1; i < depth; ++i)
        path += "\\" + name;
    return path;
}

std::string hiveWithKey(const std::string& path)
{
    return "REGEDIT4\n[HKEY_CURRENT_USER\\" + path + "]\n\"v\"=\"1\"\n";
}

// A hive of exactly size bytes: one key and a comment that fills it up.
std::string hiveOfSize(std::size_t size)
{
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\a]\n;";
    // The fixed start takes 32 bytes; a smaller size would cut into it instead of padding the
    // comment.
    text.resize(size, 'x');
    return text;
}

} // namespace

// The registry's bounds: a key name of 255 characters, 512 levels. A file beyond them, or beyond
// the size a hive may take, is no hive; within them, it writes out to no more than it read.
TEST(HiveText, KeyPathAndSizeLimits)
{
    const std::string e = "\xC3\xA9"; // two bytes, one character
    const struct {
        const char* why;
        std::string path; // empty for the size cases
        std::string text;
        bool ok;
        bool pathOk; // the registry takes the path from the program
    } cases[] = {
        {"name of 255 characters", keyPath(1, 255), "", true, true},
        {"name of 256 characters", keyPath(1, 256), "", false, false},
        {"name of 255 two-byte characters", keyPath(1, 255, e), "", true, true},
        {"name of 256 two-byte characters", keyPath(1, 256, e), "", false, false},
        {"512 levels", keyPath(512, 1), "", true, true},
        {"513 levels", keyPath(513, 1), "", false, false},
        {"20,000 levels", keyPath(20000, 1), "", false, false},
        {"256 levels of 255-character names", keyPath(256, 255), "", true, true},
        {"512 levels of 255-character names", keyPath(512, 255), "", true, true},
        {"513 levels of 255-character names", keyPath(513, 255), "", false, false},
        {"text of the largest size", "", hiveOfSize(kMaxHiveBytes), true, true},
        {"text one byte larger", "", hiveOfSize(kMaxHiveBytes + 1), false, true},
    };
    for (const auto& c : cases) {
        // An empty path marks a size case, which brings its own text and skips the path checks
        // below.
        const std::string text = c.path.empty() ? c.text : hiveWithKey(c.path);
        const HiveParse p = ParseHiveText(text);
        EXPECT_EQ(p.ok, c.ok) << c.why << ": " << p.error;
        if (c.path.empty())
            continue;
        // The check on paths from the program must agree with the parser, or a key could be saved
        // that cannot be read back.
        EXPECT_EQ(IsValidKeyPath(c.path), c.pathOk) << c.why;
        if (!c.ok) {
            EXPECT_EQ(p.line, 2) << c.why;
            EXPECT_TRUE(p.hive.keys().empty()) << c.why;
        } else if (p.ok) {
            EXPECT_NE(p.hive.findKey(c.path), nullptr) << c.why;
            // Each level becomes a key although the file names only the deepest: 512 levels have
            // 511 backslashes and give 512 keys.
            EXPECT_EQ(p.hive.keys().size(), std::count(c.path.begin(), c.path.end(), '\\') + 1u) << c.why;
            // Implied parents must not be written out. Listing them all for 512 levels of
            // 255-character names would take over 33 million characters instead of one line of
            // about 131,000.
            EXPECT_LE(FormatHiveText(p.hive).size(), text.size() + 1) << c.why; // + the blank line
        }
    }
}

// Keys and values are found whatever the case of their names; a name given again in a later
// section of the file adds to the same key, and a later value replaces an earlier one in place.
TEST(HiveText, RepeatedSectionsAndNamesMeetTheSameKeyAndValue)
{
    const HiveParse p = ParseHiveText("REGEDIT4\n"
                                      "[HKEY_CURRENT_USER\\A\\B]\n\"x\"=\"1\"\n\"y\"=\"2\"\n"
                                      "[HKEY_CURRENT_USER\\C]\n"
                                      "[HKEY_CURRENT_USER\\a\\b]\n\"X\"=\"3\"\n\"z\"=\"4\"\n");
    ASSERT_TRUE(p.ok) << p.error;
    // A, A\B and C: the section [a\b] adds no fourth key.
    ASSERT_EQ(p.hive.keys().size(), 3u);
    const HiveKey* b = p.hive.findKey("a\\B");
    ASSERT_NE(b, nullptr);
    // The spelling that came first is the one kept.
    EXPECT_EQ(p.hive.pathOf(*b), "A\\B");
    // "X" changes the data of "x" but neither its name nor its place, and "z" goes to the end.
    EXPECT_EQ(b->values, (RegValues{{"x", RegValue::text("3")}, {"y", RegValue::text("2")}, {"z", RegValue::text("4")}}));
    // C is a top-level key and must not turn up below the section that preceded it.
    EXPECT_EQ(p.hive.findKey("A\\B\\C"), nullptr);
}

// What the program wrote reads and writes back byte for byte, and so does a file that lists only
// some keys: their parents come back, and are not listed, since the file did not list them.
TEST(HiveText, SavedTextRoundTripsByteForByte)
{
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"the program's own hive, every parent listed", FormatHiveText(sampleHive())},
        {"one deep key, its parents implied",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + keyPath(250, 250) + "]\n\"v\"=\"1\"\n"},
        {"branches below one implied parent",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\a\\b\\c]\n\n[HKEY_CURRENT_USER\\x]\n\n[HKEY_CURRENT_USER\\a\\b\\d]\n"},
    };
    for (const auto& c : cases) {
        const HiveParse p = ParseHiveText(c.text);
        ASSERT_TRUE(p.ok) << c.why << ": " << p.line << ": " << p.error;
        // In the last case x stands between two branches of a\b, so keys must be written in the
        // order they were read, not grouped by parent.
        EXPECT_EQ(FormatHiveText(p.hive), c.text) << c.why;
        EXPECT_EQ(ParseHiveText(FormatHiveText(p.hive)).hive, p.hive) << c.why;
    }
}

// A key the program creates below implied parents lists them, as it lists its own parents.
TEST(HiveText, ProgramKeysListTheirParents)
{
    HiveParse p = ParseHiveText("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\deep\\down]\n");
    ASSERT_TRUE(p.ok) << p.error;
    // Until this call Software and Software\deep are only implied and would not be written.
    // Creating a key below them makes them listed, and they must appear ahead of the "down" key
    // that was read before.
    p.hive.createKey("Software\\deep\\mine");
    EXPECT_EQ(FormatHiveText(p.hive), "REGEDIT4\n"
                                      "\n[HKEY_CURRENT_USER\\Software]\n"
                                      "\n[HKEY_CURRENT_USER\\Software\\deep]\n"
                                      "\n[HKEY_CURRENT_USER\\Software\\deep\\down]\n"
                                      "\n[HKEY_CURRENT_USER\\Software\\deep\\mine]\n");
}
