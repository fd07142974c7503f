// Streamed atomic writes: pieces of any size land in order, and nothing but a commit
// touches the file.
#include "files/atomic_file_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "files/file_io.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Counts every entry in the folder; a count of 1 after a commit or an abandoned write means no
// temporary file was left beside the target.
size_t entries(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST(AtomicFileWriter, PiecesOfEverySizeArriveInOrder) {
    test::TempDir dir("atomic");
    const fs::path file = dir.path() / "out.csv";
    ASSERT_TRUE(write_file_atomically(file, "old"));
    std::string expected;
    AtomicFileWriter out(file);
    ASSERT_TRUE(out.result().ok());
    // Small pieces that fill the buffer, one larger than it, and small ones again.
    for (const size_t size : {1u, 700u, 100000u, 200000u, 1000000u, 3u, 0u, 65536u}) {
        // The fill letter comes from the length written so far, so a dropped or misplaced piece
        // changes the result; the 0-byte piece must also succeed.
        const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        expected += piece;
        ASSERT_TRUE(out.write(piece));
    }
    // Before the commit, the target still holds its old bytes even after about 1.3 MB has been
    // streamed.
    Bytes before;
    ASSERT_TRUE(read_file(file, before));
    EXPECT_EQ(before, "old");
    ASSERT_TRUE(out.commit());
    Bytes after;
    ASSERT_TRUE(read_file(file, after));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileWriter, WithoutCommitTheOldFileStaysAndNothingIsLeft) {
    test::TempDir dir("atomic");
    const fs::path file = dir.path() / "out.csv";
    ASSERT_TRUE(write_file_atomically(file, "old"));
    {
        AtomicFileWriter out(file);
        ASSERT_TRUE(out.write(std::string(500000, 'x')));
    }
    Bytes bytes;
    ASSERT_TRUE(read_file(file, bytes));
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileWriter, MissingDirectoryFailsEveryStep) {
    test::TempDir dir("atomic");
    // The parent folder does not exist, so the failure is already in result() after construction,
    // and later write and commit calls keep failing.
    AtomicFileWriter out(dir.path() / "missing" / "out.csv");
    EXPECT_FALSE(out.result().ok());
    EXPECT_FALSE(out.write("x"));
    EXPECT_FALSE(out.commit());
    EXPECT_FALSE(file_exists(dir.path() / "missing" / "out.csv"));
}

}  // namespace
}  // namespace korvane
