// A save killed at any moment leaves the list file whole: a child process saves a 100,000-row
// table over and over, alternating two versions, and is killed with SIGKILL at chosen points:
// part-way through writing the temporary file, during its flush, just after the rename, or at
// a random moment. The child's file calls go through the fault-injection layer, which only
// watches: it makes writes of at most 64 KiB and publishes, in memory shared with the parent,
// which save the child is in, how far that save has got and how many bytes it has written.
// The parent waits for that state (no guessed sleeps), kills, and judges the file by where the
// child died: before the rename began, the file must be the version before that save, byte for
// byte; during the rename, either version; after it, the new one. The run stops once enough
// kills have landed mid-write, and fails if too few did within its rounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "files/file_io.h"
#include "files/save_leftovers.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000;
constexpr int kWantedMidWrite = 10;  // kills that must land part-way through a write
constexpr int kMostRounds = 60;
constexpr size_t kWritePiece = 64 * 1024;
constexpr auto kLongestWait = std::chrono::seconds(60);  // for one awaited state

// Rows of one version; the versions differ in every row and in length, so a mix of the two
// or a cut-off file matches neither.
void fill(MemoryWatchTable& table, const std::string& version) {
    std::vector<WatchEntry> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        WatchEntry& e = rows[static_cast<size_t>(i)];
        const std::string n = std::to_string(i);
        e.cells[kColQq] = version + n;
        e.cells[kColTitle] = gbk("商品标题") + version + n;
        e.cells[kColProductId] = std::to_string(600000000 + i);
        e.cells[kColSalesAtAdd] = std::to_string(i % 977);
        e.cells[kColCouponLink] =
            "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + n + "&sellerId=" + version;
        e.cells[kColState] = gbk("未检测");
    }
    table.append_rows(std::move(rows));
}

// How far a save has got, in order.
enum Phase : int { kPreparing, kWriting, kFlushing, kReplacing, kReplaced, kDone };
const char* const kPhaseNames[] = {"preparing", "writing", "flushing",
                                   "renaming",  "renamed", "done"};

// What the child shares with the parent.
struct Progress {
    std::atomic<int> save{0};  // index of the save in progress: even saves write B, odd A
    std::atomic<int> phase{kPreparing};
    std::atomic<uint64_t> written{0};  // bytes of this save's temporary file written so far
};

// Where a round's kill is aimed.
enum class Aim { mid_write, flush, after_rename, random_moment };
const Aim kSchedule[] = {Aim::mid_write, Aim::mid_write,    Aim::flush,
                         Aim::mid_write, Aim::after_rename, Aim::random_moment};

bool is_temporary(const std::string& name) {
    return name.find(".tmp-") != std::string::npos;
}

[[noreturn]] void save_until_killed(Progress* progress, const MemoryWatchTable& a,
                                    const MemoryWatchTable& b, const fs::path& file) {
    test::FileFaults watch;
    watch.largest_write = kWritePiece;
    // (A save renames once: its temporary file over the list file.)
    watch.before = [progress](const test::FileFaults::Call& call) {
        if (call.name == "fsync" && is_temporary(call.file)) progress->phase.store(kFlushing);
        if (call.name == "rename") progress->phase.store(kReplacing);
    };
    watch.after = [progress, &watch](const test::FileFaults::Call& call, long result) {
        if (call.name == "open" && is_temporary(call.file) && result >= 0) {
            progress->phase.store(kWriting);
        } else if (call.name == "write" && is_temporary(call.file) && result > 0) {
            progress->written.fetch_add(static_cast<uint64_t>(result));
        } else if (call.name == "rename" && result == 0) {
            progress->phase.store(kReplaced);
        }
        // The record of every call is not needed here, and it would grow without end.
        watch.calls.clear();
    };
    for (int k = 0; k < 100000; ++k) {
        progress->phase.store(kPreparing);
        progress->written.store(0);
        progress->save.store(k);
        save_list_file(k % 2 == 0 ? b : a, file);
        progress->phase.store(kDone);
    }
    ::_exit(3);  // never reached unless the parent stops killing
}

TEST(AtomicSaveKillTest, KilledSavesLeaveOneWholeVersion) {
    test::TempDir temp("kill");
    const fs::path dir = temp.path();
    const fs::path file = dir / kListFileName;
    MemoryWatchTable version_a, version_b;
    fill(version_a, "A");
    fill(version_b, "BB");
    const Bytes bytes_a = list_file_bytes(version_a);
    const Bytes bytes_b = list_file_bytes(version_b);
    ASSERT_NE(bytes_a.size(), bytes_b.size());
    const auto bytes_of = [&](int save) -> const Bytes& { return save % 2 ? bytes_a : bytes_b; };

    const auto t0 = Clock::now();
    ASSERT_TRUE(save_list_file(version_a, file));
    const auto save_time = Clock::now() - t0;

    auto* progress = static_cast<Progress*>(::mmap(
        nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);

    std::mt19937 random(std::random_device{}());
    char on_disk_version = 'A';
    int rounds = 0, mid_write = 0, partial_temporaries = 0, leftovers_removed = 0;
    int died_in[6] = {};
    int aimed[4] = {};
    // Versions found on disk after a kill, and of those the ones a save of the child wrote.
    int found_a = 0, found_b = 0, child_wrote_a = 0, child_wrote_b = 0;
    const auto done = [&] {
        return mid_write >= kWantedMidWrite && aimed[0] && aimed[1] && aimed[2] && aimed[3] &&
               child_wrote_a && child_wrote_b;
    };
    for (; rounds < kMostRounds && !done(); ++rounds) {
        const Aim aim = kSchedule[rounds % std::size(kSchedule)];
        // Each aim takes the first save (B over what is there) and the second (A over B) in turn.
        const int target_save = aimed[static_cast<int>(aim)]++ % 2;
        const uint64_t target_bytes =
            std::uniform_int_distribution<uint64_t>(1, bytes_of(target_save).size() - 1)(random);
        new (progress) Progress;

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_until_killed(progress, version_a, version_b, file);

        // Waits until the child has reached the aimed point (or gone past it).
        const auto reached = [&] {
            const int save = progress->save.load();
            const int phase = progress->phase.load();
            if (save != target_save) return save > target_save;
            switch (aim) {
                case Aim::mid_write:
                    return phase > kWriting ||
                           (phase == kWriting && progress->written.load() >= target_bytes);
                case Aim::flush:
                    return phase >= kFlushing;
                case Aim::after_rename:
                    return phase >= kReplaced;
                case Aim::random_moment:
                    return true;
            }
            return true;
        };
        if (aim == Aim::random_moment) {
            std::this_thread::sleep_for(Clock::duration(
                std::uniform_int_distribution<Clock::rep>(0, 2 * save_time.count())(random)));
        } else {
            const auto give_up = Clock::now() + kLongestWait;
            while (!reached()) {
                ASSERT_LT(Clock::now(), give_up) << "round " << rounds << ": the child stalled";
                ASSERT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child died by itself";
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Where the child died, now that nothing moves.
        const int save = progress->save.load();
        const int phase = progress->phase.load();
        const uint64_t written = progress->written.load();
        ++died_in[phase];
        const bool was_mid_write =
            phase == kWriting && written > 0 && written < bytes_of(save).size();
        mid_write += was_mid_write;

        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() == file) continue;
            ASSERT_TRUE(is_temporary(e.path().filename().string())) << e.path();
            const auto size = fs::file_size(e.path());
            partial_temporaries += size > 0 && size < bytes_of(save).size();
        }
        leftovers_removed += remove_save_leftovers({file});
        ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
            << "the start-up clean-up leaves only the list file";

        Bytes on_disk;
        ASSERT_TRUE(read_file(file, on_disk)) << "round " << rounds << ": no list file";
        const char before = save == 0 ? on_disk_version : (save - 1) % 2 ? 'A' : 'B';
        const char during = save % 2 ? 'A' : 'B';
        const char found = on_disk == bytes_a ? 'A' : on_disk == bytes_b ? 'B' : '?';
        ASSERT_NE(found, '?') << "round " << rounds << ": " << on_disk.size()
                              << " bytes on disk, neither version; the child died "
                              << kPhaseNames[phase] << " in save " << save;
        if (phase < kReplacing) {
            ASSERT_EQ(found, before)
                << "round " << rounds << ": killed " << kPhaseNames[phase] << " in save " << save;
        } else if (phase > kReplacing) {
            ASSERT_EQ(found, during)
                << "round " << rounds << ": killed " << kPhaseNames[phase] << " in save " << save;
        }
        on_disk_version = found;
        const bool child_wrote = save >= 1 || phase >= kReplaced;
        found_a += found == 'A';
        found_b += found == 'B';
        child_wrote_a += found == 'A' && child_wrote;
        child_wrote_b += found == 'B' && child_wrote;
    }
    ::munmap(progress, sizeof(Progress));

    std::printf(
        "[ kill     ] %d rounds, one save %.0f ms; died while preparing %d, writing %d (mid-write "
        "%d), flushing %d, renaming %d, renamed %d, between saves %d; temporary files holding "
        "part of a version %d, removed at start-up %d; file was version A %d times (written by "
        "the child %d), B %d times (%d)\n",
        rounds, std::chrono::duration<double, std::milli>(save_time).count(), died_in[kPreparing],
        died_in[kWriting], mid_write, died_in[kFlushing], died_in[kReplacing], died_in[kReplaced],
        died_in[kDone], partial_temporaries, leftovers_removed, found_a, child_wrote_a, found_b,
        child_wrote_b);
    // Kills must have cut writes short, and both versions must have been the file replaced,
    // or the run tested nothing.
    EXPECT_GE(mid_write, kWantedMidWrite);
    EXPECT_GT(died_in[kFlushing] + died_in[kReplacing] + died_in[kReplaced], 0);
    EXPECT_GT(child_wrote_a, 0);
    EXPECT_GT(child_wrote_b, 0);
}

}  // namespace
}  // namespace korvane
