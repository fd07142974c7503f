// Every file call of one atomic write fails in turn: each failure leaves the old file whole
// (or no file, when there was none), no temporary file, and is reported with its errno; only
// the folder flush after the rename may fail without failing the write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct TortureCase {
    const char* name;
    bool old_file;  // replacing a file (given to another owner when running as root)
    bool owner_only;
};

class AtomicWriteTortureTest : public ::testing::TestWithParam<TortureCase> {};

TEST_P(AtomicWriteTortureTest, EveryFailingCallLeavesTheOldFileWholeAndIsReported) {
    const TortureCase& c = GetParam();
    test::TempDir temp("torture");
    const fs::path dir = temp.path();
    const fs::path file = dir / "data2.db";
    const Bytes old_bytes(5000, 'o');
    const Bytes new_bytes(70000, 'n');
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    const mode_t mask = ::umask(0);
    ::umask(mask);

    test::TortureSteps steps;
    steps.prepare = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
        if (!c.old_file) return;
        std::ofstream(file, std::ios::binary) << old_bytes;
        ::chmod(file.c_str(), 0604);
        ASSERT_EQ(::chown(file.c_str(), owner, ::getegid()), 0);
    };
    // Short writes too, so the write loop is tried with each of its pieces failing.
    steps.configure = [](test::FileFaults& faults) { faults.largest_write = 16384; };
    steps.attempt = [&] {
        return write_file_atomically(file, new_bytes, WriteOptions{.owner_only = c.owner_only});
    };
    steps.whole = [&](const test::FileFaults::Call& failed, const FileResult& result) {
        // Only the folder's own calls (its flush after the rename) may fail unreported.
        const bool folder_call = failed.file == dir.filename().string();
        EXPECT_EQ(result.ok(), folder_call) << failed.name << " " << failed.file;
        if (!result.ok()) {
            EXPECT_EQ(result.error_number, failed.failed_with) << failed.name;
            EXPECT_EQ(result.file, file);
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        const bool expect_file = result.ok() || c.old_file;
        if (names !=
            (expect_file ? std::vector<std::string>{"data2.db"} : std::vector<std::string>{})) {
            return false;
        }
        if (!expect_file) return true;
        Bytes on_disk;
        if (!read_file(file, on_disk)) return false;
        if (on_disk != (result.ok() ? new_bytes : old_bytes)) return false;
        struct stat info {};
        ::stat(file.c_str(), &info);
        if (c.old_file && info.st_uid != owner) return false;
        mode_t mode = 0644 & ~mask;
        if (c.old_file) mode = 0604;
        if (c.owner_only && result.ok()) mode = 0600;
        return (info.st_mode & 07777) == mode;
    };
    const test::TortureTally tally = test::torture_every_call(steps);
    std::string calls;
    for (const auto& call : tally.names)
        calls += " " + call.name + (call.file == dir.filename().string() ? "(folder)" : "");
    std::printf(
        "[ torture  ] %s: one write makes %d file calls:%s\n"
        "[ torture  ] %d failures tried, %d reported as failed, files found whole after %d\n",
        c.name, tally.calls, calls.c_str(), tally.failures_tried, tally.failures_reported,
        tally.files_whole);
    EXPECT_GT(tally.calls, 8);
    EXPECT_EQ(tally.files_whole, tally.failures_tried);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicWriteTortureTest,
                         ::testing::Values(TortureCase{"ReplacingAFile", true, false},
                                           TortureCase{"ReplacingWithASecret", true, true},
                                           TortureCase{"CreatingAFile", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
