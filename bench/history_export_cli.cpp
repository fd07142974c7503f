// `--export-history FILE --product ID` over a history of 1,000,000 records (100 rows checked
// 10,000 times each): the whole command as the command line runs it (arguments, data
// directory, export), three runs in this process; given the program's path as the first
// argument, three runs of the real program too, process start included. Goal: under 100 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cli/cli_run.h"
#include "history/history_writer.h"
#include "history_checks.h"
#include "text/code_page.h"
#include "text/local_time.h"

using namespace korvane;
namespace fs = std::filesystem;
using bench::Clock;
using bench::ms_since;
using bench::product_of;

// The process environment, handed unchanged to the spawned program.
extern char** environ;

namespace {

// 100 rows times 10,000 passes gives the 1,000,000 records.
constexpr int kRows = 100;
constexpr int kPasses = 10000;

// Runs args[0] with the given arguments and waits for it. It returns the exit code, or -1 when the
// spawn fails or the child did not exit normally. The argv pointers point into `args`, which must
// stay alive until the spawn returns.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's standard output goes to /dev/null, so the export's report does not mix with
    // the timings.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-export-cli-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    auto t0 = Clock::now();
    {
        const uint64_t written = bench::write_history(history_file_path(dir), kRows, kPasses);
        std::printf("history: %llu records written in %.1f s\n",
                    static_cast<unsigned long long>(written), ms_since(t0) / 1000.0);
    }

    const std::string csv = (dir / "product.csv").string();
    // The product of row 50, whose 10,000 records are the export's share of the million.
    const std::vector<std::string> args{"--data-dir", dir.string(), "--export-history",
                                        csv,          "--product",  product_of(kRows / 2)};
    std::printf("--export-history of one product (%d of %d records), goal: under 100 ms\n", kPasses,
                kRows * kPasses);
    for (int run = 1; run <= 3; ++run) {
        std::ostringstream out, err;
        t0 = Clock::now();
        // The command line's own entry point, with its output captured in memory. On success the
        // captured output is printed, otherwise the error text.
        const int status = run_cli(args, out, err);
        std::printf("  in process, run %d: %7.2f ms, exit %d: %s", run, ms_since(t0), status,
                    status == 0 ? out.str().c_str() : err.str().c_str());
    }
    // The optional first argument is the program's path; it gets the same arguments, so both
    // timings cover the same export.
    if (argc > 1) {
        std::vector<std::string> command{argv[1]};
        command.insert(command.end(), args.begin(), args.end());
        for (int run = 1; run <= 3; ++run) {
            t0 = Clock::now();
            const int status = run_program(command);
            std::printf("  %s, run %d: %7.2f ms, exit %d\n", argv[1], run, ms_since(t0), status);
        }
    }
    fs::remove_all(dir);
    return 0;
}
