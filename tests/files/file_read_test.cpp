// Reads tell a missing file from an unreadable one, stop at a size limit, and report an error
// part-way with what came before it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// arrange builds the case in the folder and may set faults. The expected state, step and errno
// follow, and the limit defaults to kNoSizeLimit.
struct ReadCase {
    const char* name;
    // Sets the case up in `dir`; returns the file to read.
    std::function<fs::path(const fs::path& dir, test::FileFaults& faults)> arrange;
    FileState state;
    FileStep step;
    int error_number;
    uint64_t limit = kNoSizeLimit;
};

class FileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FileReadTest, TellsAbsentFromUnreadable) {
    const ReadCase& c = GetParam();
    test::TempDir temp("read");
    // Created before arrange so the lambdas can set faults on it, and it lives on through the
    // read.
    test::FileFaults faults;
    const fs::path file = c.arrange(temp.path(), faults);
    // Starting from "stale" shows that every outcome overwrites out: it holds the ten bytes when
    // read and is empty otherwise, even after a partial read.
    Bytes out = "stale";
    const FileRead read = read_whole_file(file, out, c.limit);
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.failure.step, c.step);
    EXPECT_EQ(read.failure.error_number, c.error_number);
    if (c.state == FileState::read) {
        EXPECT_EQ(out, "0123456789");
    } else {
        EXPECT_EQ(out, "");
    }
    // Only unreadable files carry the path. Absent files report step none and errno 0.
    if (c.state == FileState::unreadable) {
        EXPECT_EQ(read.failure.file, file);
    }
}

// Writes exactly ten bytes, the size the limit cases are measured against.
fs::path ten_bytes(const fs::path& dir) {
    std::ofstream(dir / "f.ini", std::ios::binary) << "0123456789";
    return dir / "f.ini";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileReadTest,
    ::testing::Values(
        ReadCase{"NoFile", [](const fs::path& d, test::FileFaults&) { return d / "f.ini"; },
                 FileState::absent, FileStep::none, 0},
        ReadCase{"FolderOnTheWayIsAFile",
                 [](const fs::path& d, test::FileFaults&) {
                     // A regular file where a folder should be makes the path unreachable. This
                     // counts as absent, not unreadable.
                     std::ofstream(d / "sub") << "x";
                     return d / "sub" / "f.ini";
                 },
                 FileState::absent, FileStep::none, 0},
        ReadCase{"Whole", [](const fs::path& d, test::FileFaults&) { return ten_bytes(d); },
                 FileState::read, FileStep::none, 0},
        ReadCase{"ShortReads",
                 [](const fs::path& d, test::FileFaults& faults) {
                     faults.largest_read = 3;
                     return ten_bytes(d);
                 },
                 FileState::read, FileStep::none, 0},
        ReadCase{"AtTheLimit", [](const fs::path& d, test::FileFaults&) { return ten_bytes(d); },
                 FileState::read, FileStep::none, 0, 10},
        ReadCase{"OverTheLimit", [](const fs::path& d, test::FileFaults&) { return ten_bytes(d); },
                 FileState::unreadable, FileStep::too_large, EFBIG, 9},
        ReadCase{"AFolder",
                 [](const fs::path& d, test::FileFaults&) {
                     fs::create_directories(d / "f.ini");
                     return d / "f.ini";
                 },
                 FileState::unreadable, FileStep::not_a_file, EISDIR},
        ReadCase{"AFifoIsNotWaitedOn",
                 [](const fs::path& d, test::FileFaults&) {
                     // Opening a FIFO for reading normally blocks until a writer appears. The read
                     // must reject it as not a file with EINVAL instead of hanging.
                     EXPECT_EQ(::mkfifo((d / "f.ini").c_str(), 0600), 0);
                     return d / "f.ini";
                 },
                 FileState::unreadable, FileStep::not_a_file, EINVAL},
        ReadCase{"NoPermission",
                 [](const fs::path& d, test::FileFaults& faults) {
                     // The open fails by fault injection rather than by permission bits, so the
                     // case still fails when run as root.
                     faults.fail_always("open", EACCES, "f.ini");
                     return ten_bytes(d);
                 },
                 FileState::unreadable, FileStep::open, EACCES},
        ReadCase{"ErrorPartWay",
                 [](const fs::path& d, test::FileFaults& faults) {
                     // The first 4 bytes arrive and then the read fails with EIO. out must still
                     // come back empty.
                     faults.read_error_after = 4;
                     return ten_bytes(d);
                 },
                 FileState::unreadable, FileStep::read, EIO}),
    [](const auto& info) { return std::string(info.param.name); });

// The content "0,1,…,999," is 20 + 270 + 3600 = 3890 bytes. An error_after of 3891 never triggers,
// so the read is whole. 1234 delivers exactly the first 1234 bytes and then reports unreadable. 0
// delivers nothing. size is the full file size even after an error.
TEST(FileReadInPieces, HandsOverEveryPieceAndKeepsThemAfterAnErrorPartWay) {
    test::TempDir temp("pieces");
    const fs::path file = temp.path() / "f.db";
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += std::to_string(i) + ",";
    std::ofstream(file, std::ios::binary) << content;

    for (const size_t error_after : {content.size() + 1, size_t{1234}, size_t{0}}) {
        test::FileFaults faults;
        faults.largest_read = 97;  // the system may hand over less than asked
        faults.read_error_after = error_after;
        std::string got;
        size_t largest = 0;
        const FileRead read = read_file_in_pieces(file, 500, [&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            got += piece;
            return true;
        });
        const size_t expected = std::min(error_after, content.size());
        EXPECT_EQ(got, content.substr(0, expected)) << error_after;
        EXPECT_EQ(read.taken, expected);
        EXPECT_EQ(read.size, content.size());
        // Pieces are asked for in 500 bytes but capped at 97 by the faults, and each short piece
        // must be passed on as it is.
        EXPECT_LE(largest, 97u);
        EXPECT_EQ(read.state,
                  error_after > content.size() ? FileState::read : FileState::unreadable);
    }

    // The taker can stop the read.
    int pieces = 0;
    // The taker returns false on the third 100-byte piece. That piece still counts in taken (300),
    // and a stop by the taker is not a failure.
    const FileRead read =
        read_file_in_pieces(file, 100, [&](std::string_view) { return ++pieces < 3; });
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(read.state, FileState::read);
    EXPECT_EQ(read.taken, 300u);
}

}  // namespace
}  // namespace korvane
