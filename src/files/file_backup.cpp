// Backups by hard link, or by a copy written like a save where links are not to be had.
#include "files/file_backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "files/atomic_file_writer.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/link_target.h"

namespace korvane {
namespace {

constexpr int kMostNames = 100;
constexpr size_t kCopyPiece = 1 << 20;

bool name_taken(const std::filesystem::path& name) {
    struct stat info {};
    return file_calls().lstat(name.c_str(), &info) == 0 || errno != ENOENT;
}

FileResult copy_bytes(const std::filesystem::path& from, const std::filesystem::path& to,
                      const FileAttributes& attributes) {
    AtomicFileWriter writer(to, {}, attributes);
    const FileRead read = read_file_in_pieces(
        from, kCopyPiece, [&writer](std::string_view piece) { return writer.write(piece); });
    // Gone since it was looked at: reported, and the next save looks again.
    if (read.state == FileState::absent) return file_failure(FileStep::open, ENOENT, from);
    if (read.state != FileState::read) return read.failure;
    return writer.commit();
}

}  // namespace

std::filesystem::path backup_name(const std::filesystem::path& file, const DateTime& when) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".bak-%04d%02d%02d-%02d%02d%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    std::filesystem::path name = file;
    name += stamp;
    return name;
}

Backup back_up_file(const std::filesystem::path& file, const DateTime& when) {
    Backup backup;
    const auto failed = [&](const FileResult& inner) {
        backup.result = file_failure(FileStep::backup, inner.error_number, file);
        backup.copy.clear();
        return backup;
    };
    std::filesystem::path target;
    if (FileResult followed = follow_links(file, target); !followed) return failed(followed);
    struct stat info {};
    if (file_calls().lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return backup;  // nothing to keep
        return failed(file_failure(FileStep::inspect, errno, file));
    }
    const std::filesystem::path first = backup_name(file, when);
    for (int n = 1; n <= kMostNames; ++n) {
        backup.copy = first;
        if (n > 1) backup.copy += "-" + std::to_string(n);
        if (name_taken(backup.copy)) continue;
        if (file_calls().link(target.c_str(), backup.copy.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        // No hard links here (another file system, FAT, a file not ours to link): copy.
        const FileResult copied = copy_bytes(
            target, backup.copy,
            FileAttributes{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid});
        if (!copied) return failed(copied);
        return backup;
    }
    return failed(file_failure(FileStep::backup, EEXIST, file));
}

}  // namespace korvane
