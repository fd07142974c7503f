/*
 * Tests a reader and writer of INI-style text in GBK. profile_get finds a key's value in a
 * section, profile_set and profile_set_all change or add keys while keeping every other line as it
 * was, and profile_stored_value quotes a value so that it reads back unchanged. Parameterised
 * tables pair each input with its expected output, and separate tests cover ASCII case in names,
 * names ending in a lone lead byte, very long lines and values that need quoting.
 */
#include "shell/profile_file.h"

#include <gtest/gtest.h>

#include "text/code_page.h"

namespace korvane {
namespace {

// The content is converted to GBK before reading; nullopt means the key must not be found.
struct GetCase {
    const char* name;
    const char* content;  // UTF-8 here, read as GBK
    std::optional<const char*> expected;
};

class ProfileGetTest : public ::testing::TestWithParam<GetCase> {};

// Every case looks up 间隔 in 软件设置.
TEST_P(ProfileGetTest, ReadsLikeTheWindowsProfileFunctions) {
    const GetCase& c = GetParam();
    const auto value = profile_get(gbk(c.content), gbk("软件设置"), gbk("间隔"));
    if (!c.expected) {
        // gtest evaluates the streamed message only when the expectation fails, so *value is read
        // only when a value exists.
        EXPECT_FALSE(value.has_value()) << *value;
    } else {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, gbk(*c.expected));
    }
}

// The cases show that only the first section of a name is searched, that the first of duplicate
// keys wins, and that one pair of quotes and the blanks around names and values are dropped; the
// name field names each gtest case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileGetTest,
    ::testing::Values(
        GetCase{"Plain", "[软件设置]\r\n间隔=15\r\n", "15"},
        GetCase{"LfOnly", "[软件设置]\n间隔=15\n", "15"},
        GetCase{"NoFinalBreak", "[软件设置]\r\n间隔=7", "7"},
        GetCase{"TextKeptUnvalidated", "[软件设置]\r\n间隔=abc\r\n", "abc"},
        GetCase{"BlanksTrimmed", "  [ 软件设置 ]  \r\n\t间隔 =  20 \t\r\n", "20"},
        GetCase{"QuotesDropped", "[软件设置]\r\n间隔=\"5\"\r\n", "5"},
        GetCase{"EmptyValue", "[软件设置]\r\n间隔=\r\n", ""},
        GetCase{"FirstKeyWins", "[软件设置]\r\n间隔=1\r\n间隔=2\r\n", "1"},
        GetCase{"FirstSectionWins", "[软件设置]\r\n[软件设置]\r\n间隔=2\r\n", std::nullopt},
        GetCase{"KeyInOtherSection", "[其他]\r\n间隔=3\r\n[软件设置]\r\nx=1\r\n", std::nullopt},
        GetCase{"KeyBeforeAnySection", "间隔=3\r\n[软件设置]\r\n", std::nullopt},
        GetCase{"KeyWithoutEquals", "[软件设置]\r\n间隔\r\n", std::nullopt},
        GetCase{"NoSection", "间隔=3\r\n", std::nullopt}, GetCase{"Empty", "", std::nullopt},
        GetCase{"Utf8BomBeforeSection", "\xEF\xBB\xBF[软件设置]\r\n间隔=9\r\n", "9"},
        GetCase{"EqualsInValue", "[软件设置]\r\n间隔=a=b\r\n", "a=b"}),
    [](const auto& info) { return std::string(info.param.name); });

// ASCII letters in section and key names compare without regard to case.
TEST(ProfileGet, NamesMatchWithoutAsciiCase) {
    EXPECT_EQ(profile_get("[Main]\r\nKey=1\r\n", "MAIN", "kEY"), "1");
}

TEST(ProfileGet, NamesEndingInALoneLeadByteStillMatch) {
    // Found by fuzzing: such a name never equalled itself, so every write added a section.
    for (const Text& name : {Text("\x84"), Text("a\xFF"), Text("\xD4\xC2\x81")}) {
        Text content = profile_set("", name, name, "1");
        content = profile_set(content, name, name, "2");
        EXPECT_EQ(profile_get(content, name, name), "2");
        EXPECT_EQ(content, "[" + name + "]\r\n" + name + "=2\r\n");
    }
    // Trail bytes are compared exactly: D4 61 and D4 41 are two characters.
    EXPECT_FALSE(profile_get("[\xD4"
                             "a]\r\nk=1\r\n",
                             "\xD4"
                             "A",
                             "k")
                     .has_value());
}

TEST(ProfileGet, VeryLongLinesAreRead) {
    // A single 200000-byte value on one line.
    const Text value(200000, '7');
    EXPECT_EQ(profile_get("[s]\r\nk=" + value + "\r\n", "s", "k"), value);
}

// Both texts are in UTF-8 and converted to GBK before comparing.
struct SetCase {
    const char* name;
    const char* before;
    const char* after;
};

class ProfileSetTest : public ::testing::TestWithParam<SetCase> {};

// Every case sets 间隔 in 软件设置 to 30.
TEST_P(ProfileSetTest, UpdatesInPlaceAndKeepsEveryOtherLine) {
    const SetCase& c = GetParam();
    EXPECT_EQ(profile_set(gbk(c.before), gbk("软件设置"), gbk("间隔"), "30"), gbk(c.after));
}

// A new key goes after the section's last non-blank line, a missing section goes at the end, and
// the file's own line break, CRLF or LF, is used for what is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSetTest,
    ::testing::Values(
        SetCase{"NewFile", "", "[软件设置]\r\n间隔=30\r\n"},
        SetCase{"ReplaceValue", "; note\r\n[软件设置]\r\n间隔=10\r\nx=1\r\n",
                "; note\r\n[软件设置]\r\n间隔=30\r\nx=1\r\n"},
        SetCase{"ReplaceFirstOfDuplicates", "[软件设置]\r\n间隔=1\r\n间隔=2\r\n",
                "[软件设置]\r\n间隔=30\r\n间隔=2\r\n"},
        SetCase{"AddKeyAtSectionEnd", "[软件设置]\r\nx=1\r\n\r\n[其他]\r\ny=2\r\n",
                "[软件设置]\r\nx=1\r\n间隔=30\r\n\r\n[其他]\r\ny=2\r\n"},
        SetCase{"AddKeyWithoutFinalBreak", "[软件设置]\r\nx=1", "[软件设置]\r\nx=1\r\n间隔=30\r\n"},
        SetCase{"AddSection", "[其他]\r\ny=2", "[其他]\r\ny=2\r\n[软件设置]\r\n间隔=30\r\n"},
        SetCase{"LfFileStaysLf", "[其他]\ny=2\n", "[其他]\ny=2\n[软件设置]\n间隔=30\n"},
        SetCase{"KeyWithoutEqualsIsRewritten", "[软件设置]\r\n间隔\r\n",
                "[软件设置]\r\n间隔=30\r\n"},
        SetCase{"BomKept", "\xEF\xBB\xBF[软件设置]\r\n间隔=1\r\n",
                "\xEF\xBB\xBF[软件设置]\r\n间隔=30\r\n"},
        // A last line ending in a bare carriage return keeps it: only "\n" may follow, or the
        // line would read differently.
        SetCase{"LastLineEndingInABareCr", "[软件设置]\r\nx=1\r",
                "[软件设置]\r\nx=1\r\n间隔=30\r\n"},
        SetCase{"KeyLineWithAStrayCrStaysAsItIs", "[软件设置]\n间隔\r\r",
                "[软件设置]\n间隔\r\r\n间隔=30\n"},
        SetCase{"AddSectionAfterABareCr", "[其他]\r\ny=2\r",
                "[其他]\r\ny=2\r\n[软件设置]\r\n间隔=30\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Existing keys are replaced where they stand, new keys follow the section's last line in the
// order given, a missing section is appended with all its keys, and an empty list returns the text
// unchanged.
TEST(ProfileSet, SeveralKeysUpdateInPlaceOrFollowTheSectionsLastLine) {
    const Text before = "[a]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[b]\r\nx=9\r\n";
    EXPECT_EQ(profile_set_all(before, "a", {{"y", "3"}, {"z", "4"}, {"x", "5"}, {"w", "6"}}),
              "[a]\r\nx=5\r\n; note\r\ny=3\r\nz=4\r\nw=6\r\n\r\n[b]\r\nx=9\r\n");
    EXPECT_EQ(profile_set_all(before, "c", {{"k", "1"}, {"l", "2"}}),
              before + "[c]\r\nk=1\r\nl=2\r\n");
    EXPECT_EQ(profile_set_all(before, "a", {}), before);
}

TEST(ProfileSet, WrittenValueReadsBack) {
    // Full-width digits and a space in GBK must survive a write and read.
    const Text value = gbk("１０ 分");
    const Text content = profile_set("[a]\r\nb=c\r\n", gbk("软件设置"), gbk("间隔"), value);
    EXPECT_EQ(profile_get(content, gbk("软件设置"), gbk("间隔")), value);
    EXPECT_EQ(profile_get(content, "a", "b"), "c");
}

// A value with blanks at either end, or wrapped in a pair of quotes, is stored inside double
// quotes because reading trims blanks and drops one pair; line breaks are removed so a value
// cannot start new lines.
TEST(ProfileSet, StoredValuesReadBackAsTheyWere) {
    const struct {
        const char* name;
        Text value;
        Text stored;
        Text read_back;
    } cases[] = {
        {"plain", "abc", "abc", "abc"},
        {"empty", "", "", ""},
        {"inner spaces", "a b", "a b", "a b"},
        {"leading space", " a", "\" a\"", " a"},
        {"trailing tab", "a\t", "\"a\t\"", "a\t"},
        {"in double quotes", "\"a\"", "\"\"a\"\"", "\"a\""},
        {"in single quotes", "'a'", "\"'a'\"", "'a'"},
        {"one quote", "\"a", "\"a", "\"a"},
        {"a lone quote", "\"", "\"", "\""},
        {"line breaks dropped", "a\r\n[b]\nc=d", "a[b]c=d", "a[b]c=d"},
        {"Chinese", gbk("验证码|滑块"), gbk("验证码|滑块"), gbk("验证码|滑块")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profile_stored_value(c.value), c.stored);
        // The stored form is written to a new key v, and k must still read 1 afterwards.
        const Text content = profile_set("[s]\r\nk=1\r\n", "s", "v", profile_stored_value(c.value));
        EXPECT_EQ(profile_get(content, "s", "v"), c.read_back);
        EXPECT_EQ(profile_get(content, "s", "k"), "1");
    }
}

}  // namespace
}  // namespace korvane
