// A history that cannot be written: not a database, damaged, read-only, or not openable.
// Recording goes on, the failure is reported exactly once, every record is counted as
// dropped, and the file is left as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "history/check_samples.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::kSampleTime;
using test::row_check;

constexpr int kChecks = 100;

struct Outcome {
    int errors = 0;
    bool failed = false;
    uint64_t written = 0;
    uint64_t dropped = 0;
    std::string message;  // UTF-8
};

// Records half the checks, waits for them, records the rest, waits again.
Outcome record_into(const fs::path& file) {
    Outcome out;
    std::atomic<int> errors{0};
    HistoryWriterOptions options;
    options.on_error = [&](const Text& message) {
        ++errors;
        out.message = utf8_from_gbk(message);
    };
    HistoryWriter writer(file, options);
    for (int i = 0; i < kChecks; ++i) {
        writer.record(row_check({"8", "http://x/8", kSampleTime + i, i, 20}));
        if (i == kChecks / 2) writer.flush();
    }
    writer.flush();
    writer.close();
    out.errors = errors;
    out.failed = writer.failed();
    out.written = writer.written();
    out.dropped = writer.dropped();
    return out;
}

// The same in a child process running as an ordinary user: the superuser may write any file,
// so a read-only file is only read-only for someone else.
Outcome record_into_as_nobody(const fs::path& file) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const Outcome o = record_into(file);
        const std::string report = std::to_string(o.errors) + " " + std::to_string(o.failed) + " " +
                                   std::to_string(o.written) + " " + std::to_string(o.dropped) +
                                   "\n" + o.message;
        const bool sent = ::write(pipe_fds[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int failed = 0;
    unsigned long long written = 0, dropped = 0;
    int consumed = 0;
    if (std::sscanf(report.c_str(), "%d %d %llu %llu\n%n", &out.errors, &failed, &written, &dropped,
                    &consumed) == 4) {
        out.failed = failed != 0;
        out.written = written;
        out.dropped = dropped;
        out.message = report.substr(static_cast<size_t>(consumed));
    }
    return out;
}

void make_history(const fs::path& file, int checks) {
    HistoryWriter writer(file);
    for (int i = 0; i < checks; ++i)
        writer.record(row_check({std::to_string(i % 50), "http://x", kSampleTime + i, i, 20}));
}

struct Fault {
    const char* name;
    // Spoils `file` in the test's directory.
    std::function<void(const fs::path& file)> spoil;
    bool read_only = false;
};

class HistoryFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(HistoryFaultTest, ReportedOnceAndRecordingGoesOn) {
    test::TempDir dir("history-fault");
    const fs::path file = history_file_path(dir.path());
    GetParam().spoil(file);
    Bytes before;
    read_file(file, before);

    const bool as_nobody = GetParam().read_only && ::geteuid() == 0;
    const Outcome o = as_nobody ? record_into_as_nobody(file) : record_into(file);

    EXPECT_EQ(o.errors, 1);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.written, 0u);
    EXPECT_EQ(o.dropped, static_cast<uint64_t>(kChecks));
    EXPECT_NE(o.message.find(file.string()), std::string::npos) << o.message;
    Bytes after;
    read_file(file, after);
    EXPECT_EQ(after, before) << "the damaged history must be left for the user";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HistoryFaultTest,
    ::testing::Values(
        Fault{"NotADatabase",
              [](const fs::path& file) {
                  std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
              }},
        Fault{"DamagedPages",
              [](const fs::path& file) {
                  make_history(file, 2000);
                  // Keep the header page, scribble over every page after it.
                  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
                  const auto size = fs::file_size(file);
                  f.seekp(4096);
                  f << std::string(size - 4096, '\x5A');
              }},
        Fault{"ReadOnlyFile",
              [](const fs::path& file) {
                  make_history(file, 10);
                  fs::permissions(
                      file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
              },
              true},
        Fault{"PathIsADirectory", [](const fs::path& file) { fs::create_directories(file); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk fills up while the writer runs (a file-size limit refuses the bytes as a full
// disk would): each streak of failures is reported once (a checkpoint on reopening can make
// room again for a while), every record is written or counted as dropped, and what was
// committed stays readable.
TEST(HistoryDiskFull, ReportedOncePerStreakAndEarlierRecordsStay) {
    test::TempDir dir("history-full");
    const fs::path file = history_file_path(dir.path());
    // Small enough that the retries of what waits, which grow with it, stay quick under the
    // thread sanitizer; large enough that the limit is reached midway.
    constexpr int kBatches = 50, kPerBatch = 100;
    std::atomic<int> errors{0};
    std::atomic<int> recoveries{0};
    uint64_t written = 0, dropped = 0;
    {
        struct rlimit old_limit {};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        struct rlimit small = old_limit;
        small.rlim_cur = 128 * 1024;
        auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        HistoryWriterOptions options;
        options.on_error = [&](const Text&) { ++errors; };
        options.on_recovered = [&](const Text&) { ++recoveries; };
        HistoryWriter writer(file, options);
        for (int b = 0; b < kBatches; ++b) {
            for (int i = 0; i < kPerBatch; ++i) {
                const int n = b * kPerBatch + i;
                writer.record(row_check({"6", "http://x/6", kSampleTime + n, n, 20}));
            }
            writer.flush();
        }
        writer.close();
        written = writer.written();
        dropped = writer.dropped();
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    EXPECT_GE(errors, 1);
    EXPECT_EQ(errors, recoveries + 1);
    EXPECT_GT(written, 0u);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(written + dropped, static_cast<uint64_t>(kBatches * kPerBatch));
    HistoryReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    std::vector<HistoryRecord> records;
    ASSERT_TRUE(reader.row_history("6", "http://x/6", records)) << reader.error();
    ASSERT_EQ(records.size(), written);
}

// A history that cannot be written for a while: told once, the records wait, and the first
// batch after the cause is gone writes them all and says so.
TEST(HistoryRecovery, WaitingRecordsAreWrittenOnceTheFileCanBeWrittenAgain) {
    test::TempDir dir("history-recovery");
    const fs::path file = history_file_path(dir.path());
    fs::create_directories(file);  // a directory where the file should be
    std::mutex mutex;
    std::vector<std::string> notices;
    HistoryWriterOptions options;
    options.on_error = [&](const Text& t) {
        std::lock_guard lock(mutex);
        notices.push_back("error " + utf8_from_gbk(t));
    };
    options.on_recovered = [&](const Text& t) {
        std::lock_guard lock(mutex);
        notices.push_back("recovered " + utf8_from_gbk(t));
    };
    HistoryWriter writer(file, options);
    for (int i = 0; i < 3; ++i) {
        writer.record(row_check({"8", "http://x/8", kSampleTime + i, 100 + i, 20}));
        writer.flush();
        EXPECT_TRUE(writer.failed());
    }
    fs::remove(file);
    writer.record(row_check({"8", "http://x/8", kSampleTime + 3, 103, 20}));
    writer.flush();
    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(writer.written(), 4u);
    EXPECT_EQ(writer.dropped(), 0u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0].rfind("error ", 0), 0u) << notices[0];
        EXPECT_NE(notices[0].find("之后的检测会再试"), std::string::npos) << notices[0];
        EXPECT_EQ(notices[1].rfind("recovered ", 0), 0u) << notices[1];
    }
    writer.close();
    HistoryReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    std::vector<HistoryRecord> records;
    ASSERT_TRUE(reader.row_history("8", "http://x/8", records));
    EXPECT_EQ(records.size(), 4u);
}

// The writer makes the file before its tables: a reader that comes between sees a history
// with nothing in it yet, not an unreadable one.
TEST(HistoryReaderOfANewFile, AFileWithoutTablesReadsAsAnEmptyHistory) {
    test::TempDir dir("history-new");
    const std::filesystem::path file = history_file_path(dir.path());
    std::ofstream(file).close();
    HistoryReader reader;
    ASSERT_TRUE(reader.open(file)) << reader.error();
    std::vector<HistoryRecord> records{HistoryRecord{}};
    EXPECT_TRUE(reader.row_history("1", "x", records));
    EXPECT_TRUE(records.empty());
    int visited = 0;
    EXPECT_TRUE(reader.visit(std::nullopt, [&](const StoredCheck&) { ++visited; }));
    EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace korvane
