// The fault-injecting file calls: each records itself, may fail as told, else runs the real one.
#include "support/file_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace korvane::test {
namespace {

// The one live FileFaults. The table entries are plain static functions, so the wrappers reach its
// state only through this pointer.
FileFaults* g_faults = nullptr;

// Only the last path component is recorded, so same-named files in different directories look
// alike in calls and in fail_always.
std::string name_of(const char* path) {
    return std::filesystem::path(path).filename().string();
}

const FileCalls& real() {
    return system_file_calls();
}

}  // namespace

// The wrappers, friends of FileFaults so that they reach its bookkeeping.
struct FileFaultsCalls {
    // Mirrors a failing POSIX call: errno is set and -1 is returned.
    static int fail(int error_number) {
        errno = error_number;
        return -1;
    }

    // Runs `call` unless the call is to fail; records the result either way.
    template <class Call>
    static long run(const char* name, const std::string& file, Call call) {
        FileFaults& f = *g_faults;
        // begin records the call before anything runs, so an injected failure shows in calls too.
        // A nonzero errno skips the real call.
        if (const int e = f.begin(name, file)) return fail(e);
        const long result = call();
        // The after hook may change errno, and the caller must see the errno the real call left.
        const int saved = errno;
        f.end(result);
        errno = saved;
        return result;
    }

    static int open(const char* path, int flags, mode_t mode) {
        const long fd = run("open", name_of(path), [&] { return real().open(path, flags, mode); });
        // Only descriptors that opened are mapped. The read count restarts at 0 because the same
        // fd number can come back after a close.
        if (fd >= 0) {
            g_faults->fd_files_[static_cast<int>(fd)] = name_of(path);
            g_faults->fd_read_[static_cast<int>(fd)] = 0;
        }
        return static_cast<int>(fd);
    }
    static ssize_t read(int fd, void* buffer, size_t size) {
        FileFaults& f = *g_faults;
        return run("read", f.file_of_fd(fd), [&]() -> long {
            // operator[] creates a zero count for an fd that was not opened through open.
            size_t& done = f.fd_read_[fd];
            // Once the limit is reached, each read fails with EIO. failed_with is set here because
            // begin had returned 0. With a limit of 10 and reads of 4: 4, 4, then a read capped to
            // 2, then EIO.
            if (done >= f.read_error_after) {
                f.calls.back().failed_with = EIO;
                return fail(EIO);
            }
            // The default limit of SIZE_MAX makes this cap a no-op. largest_read then splits reads
            // into short ones.
            size = std::min(size, f.read_error_after - done);
            if (f.largest_read) size = std::min(size, f.largest_read);
            const ssize_t n = real().read(fd, buffer, size);
            if (n > 0) done += static_cast<size_t>(n);
            return n;
        });
    }
    static ssize_t write(int fd, const void* buffer, size_t size) {
        FileFaults& f = *g_faults;
        // The cap comes before the real call, so the caller sees a short write just as a full disk
        // would give it.
        if (f.largest_write) size = std::min(size, f.largest_write);
        return run("write", f.file_of_fd(fd), [&] { return real().write(fd, buffer, size); });
    }
    static int fsync(int fd) {
        return static_cast<int>(
            run("fsync", g_faults->file_of_fd(fd), [&] { return real().fsync(fd); }));
    }
    static int fstat(int fd, struct stat* info) {
        return static_cast<int>(
            run("fstat", g_faults->file_of_fd(fd), [&] { return real().fstat(fd, info); }));
    }
    static int lstat(const char* path, struct stat* info) {
        return static_cast<int>(
            run("lstat", name_of(path), [&] { return real().lstat(path, info); }));
    }
    static ssize_t readlink(const char* path, char* buffer, size_t size) {
        return run("readlink", name_of(path), [&] { return real().readlink(path, buffer, size); });
    }
    static int fchmod(int fd, mode_t mode) {
        return static_cast<int>(
            run("fchmod", g_faults->file_of_fd(fd), [&] { return real().fchmod(fd, mode); }));
    }
    static int fchown(int fd, uid_t owner, gid_t group) {
        return static_cast<int>(run("fchown", g_faults->file_of_fd(fd),
                                    [&] { return real().fchown(fd, owner, group); }));
    }
    static int close(int fd) {
        FileFaults& f = *g_faults;
        // The name is taken before the maps are erased. The maps are erased before begin, so the
        // fd is forgotten even when close is made to fail.
        const std::string file = f.file_of_fd(fd);
        f.fd_files_.erase(fd);
        f.fd_read_.erase(fd);
        if (const int e = f.begin("close", file)) {
            // As on Linux, a failed close has still closed the descriptor.
            real().close(fd);
            return fail(e);
        }
        const int result = real().close(fd);
        const int saved = errno;
        f.end(result);
        errno = saved;
        return result;
    }
    static int rename(const char* from, const char* to) {
        // rename and link are recorded under their destination's file name.
        return static_cast<int>(
            run("rename", name_of(to), [&] { return real().rename(from, to); }));
    }
    static int link(const char* from, const char* to) {
        return static_cast<int>(run("link", name_of(to), [&] { return real().link(from, to); }));
    }
    static int unlink(const char* path) {
        return static_cast<int>(run("unlink", name_of(path), [&] { return real().unlink(path); }));
    }
};

FileFaults::FileFaults() {
    // Aggregate initialisation, so this order has to match the field order of FileCalls.
    table_ = FileCalls{
        FileFaultsCalls::open,     FileFaultsCalls::read,   FileFaultsCalls::write,
        FileFaultsCalls::fsync,    FileFaultsCalls::fstat,  FileFaultsCalls::lstat,
        FileFaultsCalls::readlink, FileFaultsCalls::fchmod, FileFaultsCalls::fchown,
        FileFaultsCalls::close,    FileFaultsCalls::rename, FileFaultsCalls::link,
        FileFaultsCalls::unlink,
    };
    // The pointer is set before the scope is created, and the destructor deletes the scope before
    // clearing it, in reverse order.
    g_faults = this;
    scope_ = new ScopedFileCalls(table_);
}

FileFaults::~FileFaults() {
    delete scope_;
    g_faults = nullptr;
}

void FileFaults::fail_always(const std::string& name, int error_number,
                             const std::string& file_name) {
    // An errno of 0 removes the rule for that call kind; any other value replaces the kind's
    // earlier rule.
    if (error_number == 0) {
        always_.erase(name);
    } else {
        always_[name] = {error_number, file_name};
    }
}

// Counts every recorded call with a nonzero failed_with, including reads past read_error_after.
int FileFaults::failures() const {
    int n = 0;
    for (const Call& c : calls)
        n += c.failed_with != 0;
    return n;
}

int FileFaults::usual_error(const std::string& name) {
    if (name == "open" || name == "lstat" || name == "rename") return EACCES;
    if (name == "write") return ENOSPC;
    if (name == "fchmod" || name == "fchown" || name == "link") return EPERM;
    return EIO;
}

int FileFaults::begin(const char* name, const std::string& file) {
    calls.push_back({name, file, 0});
    int error = 0;
    // fail_at_ is an absolute 1-based position in calls. With 3 calls recorded, fail_nth_call(2)
    // sets it to 5. When a fail_always rule also matches, the rule's errno is the one used.
    if (fail_at_ != 0 && static_cast<int>(calls.size()) == fail_at_) error = usual_error(name);
    if (const auto it = always_.find(name); it != always_.end()) {
        // An empty file name in the rule matches any file. fd calls on an unmapped fd carry "" and
        // match only such rules.
        if (it->second.second.empty() || it->second.second == file) error = it->second.first;
    }
    calls.back().failed_with = error;
    // The before hook already sees whether this call is failing.
    if (before) before(calls.back());
    return error;
}

void FileFaults::end(long result) {
    if (after) after(calls.back(), result);
}

std::string FileFaults::file_of_fd(int fd) const {
    const auto it = fd_files_.find(fd);
    // Empty for an fd never opened through the wrappers, or already closed.
    return it == fd_files_.end() ? std::string() : it->second;
}

TortureTally torture_every_call(const TortureSteps& steps) {
    TortureTally tally;
    {
        if (steps.prepare) steps.prepare();
        FileFaults faults;
        if (steps.configure) steps.configure(faults);
        const FileResult result = steps.attempt();
        tally.calls = static_cast<int>(faults.calls.size());
        EXPECT_TRUE(result.ok()) << "the attempt fails without injected faults";
        tally.names = faults.calls;
    }
    // Run n makes call n fail. Calls 1 to n - 1 run for real, and so do any that follow unless the
    // attempt stops.
    for (int n = 1; n <= tally.calls; ++n) {
        if (steps.prepare) steps.prepare();
        FileFaults::Call failed;
        FileResult result;
        {
            FileFaults faults;
            if (steps.configure) steps.configure(faults);
            faults.fail_nth_call(n);
            result = steps.attempt();
            // If the attempt makes fewer than n calls, failed stays default with an empty name.
            if (faults.calls.size() >= static_cast<size_t>(n)) failed = faults.calls[n - 1];
        }
        ++tally.failures_tried;
        tally.failures_reported += !result.ok();
        // whole decides for every run, whether or not the result reported the failure.
        const bool whole = steps.whole(failed, result);
        tally.files_whole += whole;
        EXPECT_TRUE(whole) << "call " << n << " (" << failed.name << " " << failed.file << ")";
    }
    return tally;
}

}  // namespace korvane::test
