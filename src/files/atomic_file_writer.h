// Files replaced atomically: written beside the old one, flushed, then renamed over it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "files/file_result.h"

namespace korvane {

struct WriteOptions {
    // For a file that holds a secret: it ends up readable and writable by its owner only
    // (mode 0600) whatever its mode was. Otherwise an existing file keeps its mode.
    bool owner_only = false;
};

// The mode and owner a written file is given.
struct FileAttributes {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// One atomic replacement. The constructor follows the path's symbolic links to the file to
// replace and creates a temporary file "<name>.tmp-<pid>-<n>" beside it (mode 0600 until
// commit when the file exists or holds a secret, so its bytes are never more widely readable
// than the old file's). write() appends; commit() gives the temporary file the old file's
// owner and permissions, flushes it, renames it over the old file and flushes the folder.
// On any failure the old file is left as it was and the temporary file is removed.
class AtomicFileWriter {
  public:
    // `like`, when given, is the owner and mode to give the file instead of those of the
    // file it replaces (a copy of another file takes that file's).
    explicit AtomicFileWriter(const std::filesystem::path& file, const WriteOptions& options = {},
                              const std::optional<FileAttributes>& like = std::nullopt);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once anything has failed; the failure is in result().
    bool write(std::string_view bytes);
    FileResult commit();

    const FileResult& result() const { return result_; }
    // The file being replaced, its links followed.
    const std::filesystem::path& target() const { return target_; }

  private:
    void fail(FileStep step, int error_number);
    void discard();

    std::filesystem::path file_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    WriteOptions options_;
    std::optional<FileAttributes> attributes_;  // of the file replaced, or set by the caller
    int fd_ = -1;
    bool created_ = false;
    FileResult result_;
};

}  // namespace korvane
