// Matching "<name>.tmp-<pid>-<n>" names and removing those whose writer is gone.
#include "files/save_leftovers.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "files/file_calls.h"
#include "files/link_target.h"

namespace korvane {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

bool all_digits(std::string_view s) {
    // At most 18 digits, which keeps the number below 10^18 for std::stol; an empty part is no
    // number.
    if (s.empty() || s.size() > 18) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The pid of a name "<name>.tmp-<pid>-<n>" or "<name>.<anything>.tmp-<pid>-<n>", or -1.
long leftover_pid(std::string_view candidate, std::string_view name) {
    // Example for name "data.db": "data.db.x.tmp-55-2" passes the prefix and dot tests, rfind
    // finds the last ".tmp-", the tail "55-2" splits at its first dash, and 55 is returned;
    // "data.dbx.tmp-55-2" fails the dot test.
    if (candidate.size() <= name.size() || candidate.substr(0, name.size()) != name) return -1;
    if (candidate[name.size()] != '.') return -1;
    const size_t mark = candidate.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark < name.size()) return -1;
    const std::string_view tail = candidate.substr(mark + kTemporaryMark.size());
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos) return -1;
    const std::string_view pid = tail.substr(0, dash);
    if (!all_digits(pid) || !all_digits(tail.substr(dash + 1))) return -1;
    return std::stol(std::string(pid));
}

bool process_running(long pid) {
    // kill with a pid of 0 or below addresses a process group, not one process.
    if (pid <= 0) return true;  // not a pid a save would have written: leave it
#ifdef _WIN32
    return true;  // no cheap test here: leftovers stay until a port adds one
#else
    // Signal 0 only checks: success, or EPERM for another user's process, means the process
    // exists; ESRCH and other errors count as gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

int remove_save_leftovers(const std::vector<std::filesystem::path>& files) {
    int removed = 0;
    for (const std::filesystem::path& file : files) {
        std::filesystem::path target;
        // A file whose links cannot be followed is skipped; for a file not there yet, the folder
        // it would be in is still searched.
        if (!follow_links(file, target)) continue;
        const std::string name = target.filename().string();
        const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
        std::error_code ec;
        // The error_code forms stop the scan of a folder quietly when it cannot be opened or read
        // further.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string candidate = it->path().filename().string();
            const long pid = leftover_pid(candidate, name);
            if (pid < 0 || process_running(pid)) continue;
            // A failed unlink is neither reported nor counted.
            if (file_calls().unlink(it->path().c_str()) == 0) ++removed;
        }
    }
    return removed;
}

}  // namespace korvane
