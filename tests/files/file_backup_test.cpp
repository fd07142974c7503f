// Backups: a hard link where possible, a copy with the original's mode and owner where not, a
// fresh name when one is taken, and no stray file when the copy cannot be made.
#include "files/file_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// These fields make the timestamp suffix that NamedAfterTheFileAndTheTime expects in the backup
// name.
constexpr DateTime kWhen{2026, 3, 4, 5, 6, 7};

class FileBackupTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order: temp_, then dir_, file_ and original_. So the
    // folder exists and original_ is set before the body writes the file.
    FileBackupTest() : temp_("backup"), dir_(temp_.path()), file_(dir_ / "data2.db") {
        std::ofstream(file_, std::ios::binary) << original_;
    }
    Bytes contents(const fs::path& p) const {
        Bytes b;
        EXPECT_TRUE(read_file(p, b)) << p;
        return b;
    }
    // Sorted, so comparisons do not depend on the order the directory is listed in.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir temp_;
    fs::path dir_;
    fs::path file_;
    // The explicit length of 21 keeps the embedded NUL and the second record. A copy that stopped
    // at a NUL would fail the byte comparisons.
    const Bytes original_ = Bytes("record one\0record two", 21);
};

TEST_F(FileBackupTest, NamedAfterTheFileAndTheTime) {
    EXPECT_EQ(backup_name(file_, kWhen), dir_ / "data2.db.bak-20260304-050607");
}

// The backup shares the file's inode, so the link count is 2. write_file_atomically then puts new
// bytes at file_ while the backup keeps the old ones.
TEST_F(FileBackupTest, AHardLinkKeepsTheOldBytesThroughTheNextSave) {
    const Backup backup = back_up_file(file_, kWhen);
    ASSERT_TRUE(backup.result);
    EXPECT_EQ(backup.copy, backup_name(file_, kWhen));
    EXPECT_EQ(fs::hard_link_count(file_), 2u);
    ASSERT_TRUE(write_file_atomically(file_, "new table"));
    EXPECT_EQ(contents(backup.copy), original_);
    EXPECT_EQ(contents(file_), "new table");
}

// Failing link with EXDEV forces the copy path. Reads of at most 7 bytes make the 21-byte copy
// take at least three reads. When run as root, the file is given to uid 4321 to show the copy
// takes the original's owner, not the writer's.
TEST_F(FileBackupTest, WithoutHardLinksTheBytesAreCopiedWithModeAndOwner) {
    ::chmod(file_.c_str(), 0640);
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    ASSERT_EQ(::chown(file_.c_str(), owner, ::getegid()), 0);
    test::FileFaults faults;
    faults.fail_always("link", EXDEV);
    faults.largest_read = 7;
    const Backup backup = back_up_file(file_, kWhen);
    ASSERT_TRUE(backup.result);
    EXPECT_EQ(contents(backup.copy), original_);
    EXPECT_EQ(fs::hard_link_count(file_), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(backup.copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    // Only the file and its backup remain, so no temporary file from the copy is left behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"data2.db", "data2.db.bak-20260304-050607"}));
}

// The plain name and the name with "-2" are both taken, so the backup becomes "-3". The earlier
// backup keeps its contents.
TEST_F(FileBackupTest, ATakenNameGetsANumber) {
    std::ofstream(backup_name(file_, kWhen)) << "earlier backup";
    fs::path second = backup_name(file_, kWhen);
    second += "-2";
    std::ofstream(second) << "another";
    const Backup backup = back_up_file(file_, kWhen);
    ASSERT_TRUE(backup.result);
    fs::path third = backup_name(file_, kWhen);
    third += "-3";
    EXPECT_EQ(backup.copy, third);
    EXPECT_EQ(contents(third), original_);
    EXPECT_EQ(contents(backup_name(file_, kWhen)), "earlier backup");
}

// A missing file counts as success, with an empty copy path and nothing created.
TEST_F(FileBackupTest, NoFileNeedsNoCopy) {
    fs::remove(file_);
    const Backup backup = back_up_file(file_, kWhen);
    EXPECT_TRUE(backup.result);
    EXPECT_TRUE(backup.copy.empty());
    EXPECT_TRUE(names().empty());
}

// The backup is named after the link and placed beside it, not in elsewhere/. It is a regular file
// holding the target's bytes.
TEST_F(FileBackupTest, ALinkedFileIsBackedUpBesideTheLink) {
    fs::create_directories(dir_ / "elsewhere");
    fs::rename(file_, dir_ / "elsewhere" / "real.db");
    fs::create_symlink("elsewhere/real.db", file_);
    const Backup backup = back_up_file(file_, kWhen);
    ASSERT_TRUE(backup.result);
    EXPECT_EQ(backup.copy, backup_name(file_, kWhen));
    EXPECT_FALSE(fs::is_symlink(backup.copy));
    EXPECT_EQ(contents(backup.copy), original_);
}

// The link is refused with EPERM, and the copy's reads fail with EIO after 5 bytes. The failure is
// reported at the backup step against the original file, with no copy path and no partial file
// left.
TEST_F(FileBackupTest, ACopyThatFailsLeavesNothingAndSaysWhy) {
    test::FileFaults faults;
    faults.fail_always("link", EPERM);
    faults.read_error_after = 5;
    const Backup backup = back_up_file(file_, kWhen);
    EXPECT_FALSE(backup.result);
    EXPECT_EQ(backup.result.step, FileStep::backup);
    EXPECT_EQ(backup.result.error_number, EIO);
    EXPECT_EQ(backup.result.file, file_);
    EXPECT_TRUE(backup.copy.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"data2.db"});
}

}  // namespace
}  // namespace korvane
