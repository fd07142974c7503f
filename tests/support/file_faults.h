// Fault injection for the file layer: a table of file calls that records every call and makes
// chosen ones fail, for torture loops over every call of one save.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/file_calls.h"
#include "files/file_result.h"

namespace korvane::test {

// While it exists, the file layer calls through this object; one at a time per process.
class FileFaults {
  public:
    struct Call {
        std::string name;     // "open", "write", ...
        std::string file;     // file name of the path (or of the fd's path), "" when unknown
        int failed_with = 0;  // errno injected into this call, 0 when it ran
    };

    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Fails the nth call from now on (1-based) with the errno usual for its kind; 0: none.
    void fail_nth_call(int n) { fail_at_ = n == 0 ? 0 : static_cast<int>(calls.size()) + n; }
    // Every call of this kind fails with `error_number` (0 stops that). For a path or fd
    // call, `file_name` (when not empty) limits it to that file.
    void fail_always(const std::string& name, int error_number, const std::string& file_name = {});
    // read: the first `bytes` bytes of a file come through, then reads fail with EIO.
    size_t read_error_after = static_cast<size_t>(-1);
    // Largest amount a single read or write moves (short reads and writes); 0: no limit.
    size_t largest_read = 0;
    size_t largest_write = 0;
    // Called before every call (injected failures included), and after every call that ran
    // with its result.
    std::function<void(const Call&)> before;
    std::function<void(const Call&, long result)> after;

    // Every call so far.
    std::vector<Call> calls;
    int failures() const;
    void clear() {
        calls.clear();
        fail_at_ = 0;
    }

    // The errno an injected failure of this call kind carries.
    static int usual_error(const std::string& name);

  private:
    friend struct FileFaultsCalls;
    // Records the call; returns the errno to fail it with, or 0 to run it.
    int begin(const char* name, const std::string& file);
    void end(long result);
    std::string file_of_fd(int fd) const;

    int fail_at_ = 0;
    std::map<std::string, std::pair<int, std::string>> always_;
    std::map<int, std::string> fd_files_;
    std::map<int, size_t> fd_read_;
    FileCalls table_{};
    ScopedFileCalls* scope_ = nullptr;
};

// A curl-style torture loop: `attempt` runs once to count its file calls, then once for each
// of them with that call failing. `prepare` (outside the fault layer) sets the files up before
// every run; `whole` (outside it) checks them after each failing run, given the call that
// failed and the result, and says whether every file is whole.
struct TortureSteps {
    std::function<void()> prepare;
    std::function<void(FileFaults&)> configure;  // faults in place for every run, if any
    std::function<FileResult()> attempt;
    std::function<bool(const FileFaults::Call& failed, const FileResult& result)> whole;
};

struct TortureTally {
    int calls = 0;                        // file calls of one attempt
    int failures_tried = 0;               // runs with one call failing
    int failures_reported = 0;            // of those, runs whose result was a failure
    int files_whole = 0;                  // runs after which `whole` held
    std::vector<FileFaults::Call> names;  // the calls of the attempt without faults
};

TortureTally torture_every_call(const TortureSteps& steps);

}  // namespace korvane::test
