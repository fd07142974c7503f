// Whole-file and piecewise reads that tell a missing file from an unreadable one, and
// crash-safe whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>

#include "files/atomic_file_writer.h"
#include "files/file_result.h"
#include "text/text.h"

namespace korvane {

constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

struct FileRead {
    FileState state = FileState::absent;
    FileResult failure;  // why, when unreadable
    uint64_t size = 0;   // the file's size when it was opened
    uint64_t taken = 0;  // bytes read before the end, a stop or a failure
};

bool file_exists(const std::filesystem::path& path);

// The whole file into `out`. A file larger than `limit` bytes is not read: unreadable with
// too_large (EFBIG). `out` is empty unless the state is read.
FileRead read_whole_file(const std::filesystem::path& path, Bytes& out,
                         uint64_t limit = kNoSizeLimit);

// Hands the file to `take` in pieces of at most `piece_size` bytes, holding one piece at a
// time; `take` returns false to stop reading (the state is then read). A read error part-way
// leaves the pieces already taken and makes the state unreadable with the error.
FileRead read_file_in_pieces(const std::filesystem::path& path, size_t piece_size,
                             const std::function<bool(std::string_view)>& take);

// True when the whole file was read into `out`; for tests and tools.
bool read_file(const std::filesystem::path& path, Bytes& out);

// Replaces the file atomically (see AtomicFileWriter): a symbolic link is followed and its
// target replaced; an existing file keeps its permissions and owner. On any failure the old
// file stays whole, the temporary file is removed and the result names the step and errno.
FileResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                 const WriteOptions& options = {});

// Succeeds when the file is gone afterwards (also when it never existed).
FileResult remove_file(const std::filesystem::path& path);

}  // namespace korvane
