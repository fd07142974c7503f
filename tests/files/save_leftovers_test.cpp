// Start-up clean-up: temporary files of our own files whose writer is gone are removed,
// everything else stays.
#include "files/save_leftovers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A pid that no process has: a child that has exited and been reaped.
std::string gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return std::to_string(child);
}

TEST(SaveLeftovers, RemovesOnlyTemporaryFilesOfOurFilesWhoseWriterIsGone) {
    test::TempDir temp("leftovers");
    const fs::path dir = temp.path();
    fs::create_directories(dir / "real");
    const std::string dead = gone_pid();
    const std::string alive = std::to_string(::getpid());
    struct Name {
        std::string name;
        bool removed;
    };
    const Name names[] = {
        {"data2.db", false},
        {"data2.db.tmp-" + dead + "-0", true},
        {"data2.db.tmp-" + dead + "-17", true},
        {"data2.db.bak-20260304-050607.tmp-" + dead + "-3", true},
        {"data2.db.bak-20260304-050607", false},
        {"data2.db.tmp-" + alive + "-0", false},  // a save of a running process
        {"data2.db.tmp-x-0", false},
        {"data2.db.tmp-" + dead, false},
        {"data2.db.tmp-" + dead + "-", false},
        {"data2.dbx.tmp-" + dead + "-0", false},
        {"other.db.tmp-" + dead + "-0", false},
        {"notes.txt", false},
        {"配置.ini.tmp-" + dead + "-2", true},
        {"配置.ini", false},
    };
    for (const Name& n : names)
        std::ofstream(dir / n.name) << "x";
    // The settings file is a link into another folder: its leftovers are there.
    fs::create_symlink("real/a.ini", dir / "linked.ini");
    std::ofstream(dir / "real" / "a.ini") << "x";
    std::ofstream(dir / "real" / ("a.ini.tmp-" + dead + "-1")) << "x";

    const int removed =
        remove_save_leftovers({dir / "data2.db", dir / fs::path(u8"配置.ini"), dir / "linked.ini"});
    int expected = 1;
    for (const Name& n : names) {
        EXPECT_EQ(fs::exists(dir / n.name), !n.removed) << n.name;
        expected += n.removed;
    }
    EXPECT_FALSE(fs::exists(dir / "real" / ("a.ini.tmp-" + dead + "-1")));
    EXPECT_TRUE(fs::exists(dir / "real" / "a.ini"));
    EXPECT_EQ(removed, expected);
}

}  // namespace
}  // namespace korvane
