/*
 * Tests the settings file in a temporary folder: reading the interval key, writing one or several
 * keys of a section through one rename, refusing to write over a file that cannot be read, leaving
 * the file readable only by its owner when it holds a push address, push secret or console token,
 * writing through a symbolic link, and reading the history retention days. test::FileFaults
 * injects failing opens and reads and records the calls made, so tests can count renames. The
 * fixture gives each test a fresh folder and the file path that settings_file_path derives from
 * it.
 */
#include "shell/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "files/file_io.h"
#include "shell/view_settings.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
  protected:
    // temp_ is declared first, so dir_ and file_ can be built from it.
    SettingsFileTest() : temp_("settings"), dir_(temp_.path()), file_(settings_file_path(dir_)) {}
    // Writes the bytes as given, with no code-page conversion.
    void put(const Bytes& bytes) const { std::ofstream(file_, std::ios::binary) << bytes; }
    Bytes on_disk() const {
        Bytes bytes;
        // A failed read fails the test and returns whatever bytes were read.
        EXPECT_TRUE(read_file(file_, bytes));
        return bytes;
    }

    test::TempDir temp_;
    fs::path dir_;
    fs::path file_;
};

TEST_F(SettingsFileTest, MissingFileIsAbsentAndIsNotCreated) {
    // A missing file reads as absent and reading must not create it.
    const IntervalSetting setting = read_interval_setting(dir_);
    EXPECT_EQ(setting.state, FileState::absent);
    EXPECT_FALSE(file_exists(file_));
}

TEST_F(SettingsFileTest, FileWithoutTheKeyReadsEmpty) {
    put("[other]\r\nx=1\r\n");
    const IntervalSetting setting = read_interval_setting(dir_);
    // A file without the key reads as present with an empty value, which tells it apart from a
    // missing file.
    EXPECT_EQ(setting.state, FileState::read);
    EXPECT_EQ(setting.value, Text{});
}

TEST_F(SettingsFileTest, WriteCreatesAGbkFileThatReadsBack) {
    // The value is written as text, not checked as a number.
    ASSERT_TRUE(write_interval_setting(dir_, "abc"));
    // The file is named 配置.ini.
    EXPECT_EQ(file_.filename(), fs::path(u8"配置.ini"));
    // A new file gets the section and key in GBK with CRLF breaks.
    EXPECT_EQ(on_disk(), gbk("[软件设置]\r\n间隔=abc\r\n"));
    EXPECT_EQ(read_interval_setting(dir_).value, "abc");
    ASSERT_TRUE(write_interval_setting(dir_, "5"));
    EXPECT_EQ(read_interval_setting(dir_).value, "5");
}

// A file that is there but cannot be read is reported as such, and no write replaces it.
struct UnreadableCase {
    // arrange makes the bad file and sets faults; step and error_number are what both the read and
    // the write must report.
    const char* name;
    std::function<void(const fs::path& file, test::FileFaults& faults)> arrange;
    FileStep step;
    int error_number;
};

class UnreadableSettingsTest : public SettingsFileTest,
                               public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSettingsTest, IsNeverOverwritten) {
    const UnreadableCase& c = GetParam();
    // Declared before arrange so the case can set its faults on it.
    test::FileFaults faults;
    c.arrange(file_, faults);
    // Records whether the path is a folder and, if not, its bytes, so the test can show nothing
    // changed.
    const auto snapshot = [&] {
        Bytes bytes;
        const bool folder = fs::is_directory(file_);
        if (!folder) {
            std::ifstream in(file_, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        return std::make_pair(folder, bytes);
    };
    const auto before = snapshot();

    const IntervalSetting setting = read_interval_setting(dir_);
    EXPECT_EQ(setting.state, FileState::unreadable);
    EXPECT_EQ(setting.failure.step, c.step);
    EXPECT_EQ(setting.failure.error_number, c.error_number);
    // An unreadable file gives an empty value.
    EXPECT_EQ(setting.value, "");

    // The write fails with the same step and error as the read and names the file.
    const FileResult wrote = write_interval_setting(dir_, "30");
    EXPECT_FALSE(wrote);
    EXPECT_EQ(wrote.step, c.step);
    EXPECT_EQ(wrote.error_number, c.error_number);
    EXPECT_EQ(wrote.file, file_);
    // A write to another section is refused as well.
    EXPECT_FALSE(write_settings(dir_, gbk("提醒设置"), {{"k", "v"}}));
    EXPECT_EQ(snapshot(), before);
    // No rename at any point, so the file is never replaced.
    for (const auto& call : faults.calls)
        EXPECT_NE(call.name, "rename") << "nothing was renamed over the file";
}

// Pads the text with 'x' to an exact size; the padding sits on a line that starts with ';', so the
// interval still reads 5.
Bytes settings_of_size(size_t size) {
    Bytes bytes = gbk("[软件设置]\r\n间隔=5\r\n;");
    bytes.resize(size, 'x');
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettingsTest,
    ::testing::Values(UnreadableCase{"OverOneMegabyte",
                                     [](const fs::path& f, test::FileFaults&) {
                                         // One byte over the limit must give too_large with EFBIG.
                                         std::ofstream(f, std::ios::binary)
                                             << settings_of_size(kProfileFileLimit + 1);
                                     },
                                     FileStep::too_large, EFBIG},
                      UnreadableCase{
                          "AFolder",
                          [](const fs::path& f, test::FileFaults&) { fs::create_directories(f); },
                          FileStep::not_a_file, EISDIR},
                      UnreadableCase{"NoPermission",
                                     [](const fs::path& f, test::FileFaults& faults) {
                                         std::ofstream(f, std::ios::binary)
                                             << gbk("[软件设置]\r\n间隔=5\r\n");
                                         // Opening this file name fails with EACCES each time.
                                         faults.fail_always("open", EACCES, f.filename().string());
                                     },
                                     FileStep::open, EACCES},
                      UnreadableCase{"ReadErrorPartWay",
                                     [](const fs::path& f, test::FileFaults& faults) {
                                         std::ofstream(f, std::ios::binary)
                                             << gbk("[软件设置]\r\n间隔=5\r\n");
                                         // Reading fails part way through with EIO.
                                         faults.read_error_after = 6;
                                     },
                                     FileStep::read, EIO}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AFileOfExactlyOneMegabyteIsRead) {
    // A file of exactly the limit is read and written, so the limit itself is allowed.
    put(settings_of_size(kProfileFileLimit));
    EXPECT_EQ(read_interval_setting(dir_).value, "5");
    EXPECT_TRUE(write_interval_setting(dir_, "6"));
    EXPECT_EQ(read_interval_setting(dir_).value, "6");
}

TEST_F(SettingsFileTest, SeveralKeysInOneWriteEveryOtherLineKept) {
    // A comment line, a blank line, a value with a trailing space and a last line without a break
    // must all survive the write.
    const Bytes before = gbk(
        "; 用户的注释\r\n[软件设置]\r\n间隔=15\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n其他=保留 \r\n"
        "[窗口]\r\nx=1");
    put(before);
    test::FileFaults faults;
    const FileResult result =
        write_settings(dir_, gbk("提醒设置"),
                       {{gbk("桌面提醒"), "1"}, {gbk("密钥"), "s3cr=t"}, {gbk("网址"), "x"}});
    ASSERT_TRUE(result);
    // 桌面提醒 is replaced in place, the two new keys follow 其他 in the order given, a value holding
    // '=' is stored as is, and [窗口] keeps its unterminated line.
    EXPECT_EQ(on_disk(),
              gbk("; 用户的注释\r\n[软件设置]\r\n间隔=15\r\n\r\n[提醒设置]\r\n桌面提醒=1\r\n"
                  "其他=保留 \r\n密钥=s3cr=t\r\n网址=x\r\n[窗口]\r\nx=1"));
    int renames = 0;
    for (const auto& call : faults.calls)
        renames += call.name == "rename";
    // One rename means all three keys went into a single replacement of the file.
    EXPECT_EQ(renames, 1) << "one atomic write for all keys";
}

// Only a non-blank push address or push secret under 提醒设置, or a non-blank access token under
// 网页控制台, counts; the same keys in other sections, or blank values, do not.
TEST(SettingsSecrets, APushAddressOrSecretOrTheConsolesTokenIsOne) {
    const struct {
        const char* content;  // UTF-8
        bool secret;
    } cases[] = {
        {"", false},
        {"[提醒设置]\n推送方式=无\n推送地址=\n推送密钥=\n", false},
        {"[提醒设置]\n推送地址=  \n", false},
        {"[提醒设置]\n推送密钥=SEC1\n", true},
        {"[提醒设置]\n推送地址=https://x.localhost/hook?key=1\n", true},
        {"[软件设置]\n间隔=5\n[提醒设置]\r\n推送地址=https://x.localhost/hook?key=1\r\n", true},
        {"[其他]\n推送密钥=SEC1\n", false},
        {"[网页控制台]\n访问令牌=q1w2e3\n", true},
        {"[软件设置]\n间隔=5\n[网页控制台]\r\n证书文件=a.pem\r\n访问令牌=q1w2e3\r\n", true},
        {"[网页控制台]\n访问令牌=\t \n证书文件=a.pem\n", false},
        {"[提醒设置]\n访问令牌=q1w2e3\n", false},
        {"[网页控制台]\n推送密钥=SEC1\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_hold_secret(gbk_from_utf8(c.content)), c.secret) << c.content;
}

// Whichever section a write changes, a file that holds a push address or secret or the
// console's token ends up the owner's alone; one without keeps its mode.
TEST_F(SettingsFileTest, EveryWriteOfAFileWithASecretLeavesItTheOwnersOnly) {
    // Three writers, each changing a different section.
    const struct {
        const char* name;
        std::function<FileResult(const fs::path& dir)> write;
    } writers[] = {
        {"interval", [](const fs::path& d) { return write_interval_setting(d, "20"); }},
        {"window layout",
         [](const fs::path& d) {
             return write_view_settings(d, ViewSettings{Rect{1, 2, 300, 400}, false, {}, {}});
         }},
        {"a key of another section",
         [](const fs::path& d) {
             return write_settings(d, gbk("其他"), {{"k", "v"}});
         }},
    };
    // The expected mode after a write to a file that started at 0644.
    const struct {
        const char* content;  // UTF-8
        mode_t mode;          // after the write, from 0644
    } files[] = {
        {"[提醒设置]\r\n推送地址=https://hook.localhost/x?key=k\r\n", 0600},
        {"[提醒设置]\r\n推送方式=钉钉\r\n推送密钥=SEC1\r\n", 0600},
        {"[提醒设置]\r\n推送地址=\r\n推送密钥=\r\n", 0644},
        {"[网页控制台]\r\n访问令牌=q1w2e3\r\n", 0600},
        {"[网页控制台]\r\n访问令牌=\r\n证书文件=a.pem\r\n", 0644},
        {"[软件设置]\r\n间隔=5\r\n", 0644},
    };
    for (const auto& w : writers) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(w.name) + " on " + f.content);
            put(gbk_from_utf8(f.content));
            // Reset to 0644 before each write, so the mode seen afterwards is that write's doing.
            ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
            ASSERT_TRUE(w.write(dir_));
            struct stat info {};
            ASSERT_EQ(::stat(file_.c_str(), &info), 0);
            // Masking with 07777 keeps the permission and special bits and drops the file type.
            EXPECT_EQ(info.st_mode & 07777, f.mode);
        }
    }
    // A new file that gets a secret is never readable by others.
    fs::remove(file_);
    // A file created by this write holds a push secret, so it must start at 0600.
    ASSERT_TRUE(write_settings(dir_, gbk("提醒设置"), {{gbk("推送密钥"), "SEC1"}}));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SettingsFileTest, WritesGoThroughALinkAndKeepTheTargetsModeAndOwner) {
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    std::ofstream(shared / "real.ini", std::ios::binary) << gbk("[软件设置]\r\n间隔=1\r\n");
    ::chmod((shared / "real.ini").c_str(), 0640);
    // As root the owner is set to uid 4321, so keeping the owner is not the same as the writer
    // owning the file; otherwise it stays the test's own uid.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    ASSERT_EQ(::chown((shared / "real.ini").c_str(), owner, ::getegid()), 0);
    // The link is relative, so it resolves against the settings folder.
    fs::create_symlink("shared/real.ini", file_);

    EXPECT_EQ(read_interval_setting(dir_).value, "1");
    ASSERT_TRUE(write_interval_setting(dir_, "45"));
    // The write changes the target and leaves the link in place.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_interval_setting(dir_).value, "45");
    struct stat info {};
    ASSERT_EQ(::stat((shared / "real.ini").c_str(), &info), 0);
    // The target keeps its 0640 mode and its owner.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
}

TEST_F(SettingsFileTest, HistoryRetentionIsWholeDaysOrTheDefault) {
    // With no file the default of 180 days is used.
    EXPECT_EQ(read_history_retention_days(dir_), 180);  // no file
    // Blanks around the key and value are allowed; an empty value, zero, a negative number,
    // trailing text, an exponent or a number that large all give the default.
    const struct {
        const char* line;  // UTF-8, under [软件设置]
        int days;
    } cases[] = {
        {"历史保留天数=30", 30},   {"历史保留天数 = 7 ", 7},
        {"历史保留天数=1", 1},     {"间隔=5", 180},
        {"历史保留天数=", 180},    {"历史保留天数=0", 180},
        {"历史保留天数=-5", 180},  {"历史保留天数=30天", 180},
        {"历史保留天数=1e3", 180}, {"历史保留天数=99999999", 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The file is truncated for each case, so only that case's line is present.
        std::ofstream(settings_file_path(dir_), std::ios::binary | std::ios::trunc)
            << gbk("[软件设置]\r\n间隔=5\r\n") << gbk_from_utf8(c.line) << "\r\n";
        EXPECT_EQ(read_history_retention_days(dir_), c.days);
    }
}

}  // namespace
}  // namespace korvane
