// The system's file calls and the pointer that lets tests put their own in place.
#include "files/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace korvane {
namespace {

const FileCalls kSystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    ::fsync,
    ::fstat,
    ::lstat,
    ::readlink,
    ::fchmod,
    ::fchown,
    ::close,
    ::rename,
    ::link,
    ::unlink,
};

// One relaxed load per call: the table only changes while tests hold the file layer still.
std::atomic<const FileCalls*> g_calls{&kSystemCalls};

}  // namespace

const FileCalls& system_file_calls() {
    return kSystemCalls;
}

const FileCalls& file_calls() {
    return *g_calls.load(std::memory_order_relaxed);
}

ScopedFileCalls::ScopedFileCalls(const FileCalls& calls)
    : previous_(g_calls.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedFileCalls::~ScopedFileCalls() {
    g_calls.store(previous_, std::memory_order_release);
}

}  // namespace korvane
