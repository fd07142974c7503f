/*
 * Checks that view settings read back whole or not at all. parse_view_settings reads one section's
 * lines for a given column count and keeps the default for any setting that does not read in full.
 * write_view_settings adds that section to the settings file in a directory, or rewrites it in
 * place, and leaves every other line as it was. read_view_settings reads it back, and reads
 * defaults when the file cannot be read.
 */
#include "shell/view_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Every parse gets this column count, so a width list needs four numbers and an order may name
// only columns 0 to 3. That is why the cases "a width for a missing column" and "a column that
// does not exist" are rejected.
constexpr int kColumns = 4;

// Puts the section header in front of a case's lines so the parser sees them inside the section.
// Both parts go through gbk() with CRLF line ends.
Text section(const char* lines) {
    return gbk("[窗口布局]\r\n") + gbk(lines);
}

// A setting with one bad number falls back whole. In "not a number", both the place and the widths
// stay default. In "spaces around the numbers", settings that are absent keep their defaults while
// the others still read.
TEST(ViewSettings, ValuesThatDoNotReadAsAWholeSettingKeepTheirDefaults) {
    const struct {
        const char* name;
        const char* lines;
        // An empty initialiser means a default-constructed ViewSettings, which every rejected case
        // expects.
        ViewSettings expected;
    } cases[] = {
        {"all set",
         "窗口位置=10,-20,900,500\r\n最大化=1\r\n列宽=50,100,30,80\r\n列顺序=0,3,1,2\r\n",
         {Rect{10, -20, 900, 500}, true, {50, 100, 30, 80}, {0, 3, 1, 2}}},
        {"spaces around the numbers",
         "窗口位置= 10 , 20 ,900, 500\r\n列宽=50, 100,30 ,80\r\n",
         {Rect{10, 20, 900, 500}, false, {50, 100, 30, 80}, {}}},
        {"nothing", "", {}},
        {"three numbers for a place", "窗口位置=10,20,900\r\n", {}},
        {"a zero size", "窗口位置=10,20,0,500\r\n", {}},
        {"a huge size", "窗口位置=10,20,900,500000\r\n", {}},
        {"not a number", "窗口位置=10,20,9x0,500\r\n列宽=50,100,abc,80\r\n", {}},
        {"a width for a missing column", "列宽=50,100,30\r\n", {}},
        {"a column too narrow to take hold of", "列宽=50,100,3,80\r\n", {}},
        {"a column twice in the order", "列顺序=0,1,1,2\r\n", {}},
        {"a column that does not exist", "列顺序=0,1,2,4\r\n", {}},
        {"maximised is 1 and nothing else", "最大化=yes\r\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_view_settings(section(c.lines), kColumns), c.expected) << c.name;
    }
}

TEST(ViewSettings, WrittenInItsOwnSectionEveryOtherLineKeptAndReadBack) {
    test::TempDir temp("view");
    const Bytes before =
        gbk("; 用户的注释\r\n[软件设置]\r\n间隔=25\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n");
    // Binary mode puts the CRLF line ends on disk unchanged, so the byte comparison below is
    // exact.
    std::ofstream(settings_file_path(temp.path()), std::ios::binary) << before;

    const ViewSettings settings{Rect{-1200, 40, 1100, 700}, false, {60, 90, 45, 200}, {2, 0, 1, 3}};
    ASSERT_TRUE(write_view_settings(temp.path(), settings));
    EXPECT_EQ(read_view_settings(temp.path(), kColumns), settings);

    Bytes after;
    ASSERT_TRUE(read_file(settings_file_path(temp.path()), after));
    // The new section goes after every existing byte, in the order place, maximised, widths,
    // order. The negative x is written as it stands and false is written as 0.
    EXPECT_EQ(after, before + gbk("[窗口布局]\r\n窗口位置=-1200,40,1100,700\r\n最大化=0\r\n"
                                  "列宽=60,90,45,200\r\n列顺序=2,0,1,3\r\n"));
    // A value from another section still reads after the write.
    EXPECT_EQ(read_interval_setting(temp.path()).value, "25");

    // Written again, the section's lines change in place.
    ViewSettings moved = settings;
    // Only maximised changes. The expected bytes differ just in that line, from 0 to 1, with no
    // second section appended.
    moved.maximised = true;
    ASSERT_TRUE(write_view_settings(temp.path(), moved));
    ASSERT_TRUE(read_file(settings_file_path(temp.path()), after));
    EXPECT_EQ(after, before + gbk("[窗口布局]\r\n窗口位置=-1200,40,1100,700\r\n最大化=1\r\n"
                                  "列宽=60,90,45,200\r\n列顺序=2,0,1,3\r\n"));
}

TEST(ViewSettings, AnUnreadableFileReadsAsDefaultsAndIsNeverReplaced) {
    test::TempDir temp("view");
    // A directory at the file's path makes both opening for reading and replacing the file fail.
    fs::create_directories(settings_file_path(temp.path()));  // a folder in the file's place
    EXPECT_EQ(read_view_settings(temp.path(), kColumns), ViewSettings{});
    // The write reports the failure by returning false.
    EXPECT_FALSE(write_view_settings(temp.path(), ViewSettings{Rect{1, 2, 3, 4}, false, {}, {}}));
    EXPECT_TRUE(fs::is_directory(settings_file_path(temp.path())));
}

}  // namespace
}  // namespace korvane
