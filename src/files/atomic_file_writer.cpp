// The steps of an atomic replacement, each failure reported with its step and errno.
#include "files/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "files/file_calls.h"
#include "files/link_target.h"

namespace korvane {
namespace {

std::filesystem::path temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return tmp;
}

// Makes the rename itself durable. A failure here does not undo the completed rename, so the
// save stands.
void sync_directory(const std::filesystem::path& dir) {
    const FileCalls& calls = file_calls();
    const int fd =
        calls.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    calls.fsync(fd);
    calls.close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& file, const WriteOptions& options,
                                   const std::optional<FileAttributes>& like)
    : file_(file), options_(options), attributes_(like) {
    result_.file = file;
    const FileCalls& calls = file_calls();
    if (FileResult followed = follow_links(file, target_); !followed) {
        result_ = followed;
        return;
    }
    struct stat info {};
    if (calls.lstat(target_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            fail(FileStep::not_a_file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
            return;
        }
        if (!attributes_) {
            attributes_ =
                FileAttributes{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // (ENOTDIR: a file stands where a folder should; creating the temporary file says so.)
        fail(FileStep::inspect, errno);
        return;
    }
    // A new file without a secret gets the usual mode, less the umask.
    const mode_t mode = attributes_ || options_.owner_only ? 0600 : 0644;
    temporary_ = temporary_name(target_);
    fd_ = calls.open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) {
        fail(FileStep::create_temporary, errno);
        return;
    }
    created_ = true;
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::fail(FileStep step, int error_number) {
    result_ = file_failure(step, error_number, file_);
    discard();
}

void AtomicFileWriter::discard() {
    const FileCalls& calls = file_calls();
    if (fd_ >= 0) {
        calls.close(fd_);
        fd_ = -1;
    }
    if (created_) {
        calls.unlink(temporary_.c_str());
        created_ = false;
    }
}

bool AtomicFileWriter::write(std::string_view bytes) {
    if (!result_) return false;
    const FileCalls& calls = file_calls();
    while (!bytes.empty()) {
        const ssize_t n = calls.write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing and names no error would loop for ever.
            fail(FileStep::write, n < 0 ? errno : EIO);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

FileResult AtomicFileWriter::commit() {
    if (!result_) return result_;
    const FileCalls& calls = file_calls();
    if (attributes_) {
        // The owner first: changing it may clear the set-ID bits the mode then restores.
        struct stat info {};
        if (calls.fstat(fd_, &info) != 0) {
            fail(FileStep::keep_owner, errno);
            return result_;
        }
        if ((info.st_uid != attributes_->owner || info.st_gid != attributes_->group) &&
            calls.fchown(fd_, attributes_->owner, attributes_->group) != 0) {
            fail(FileStep::keep_owner, errno);
            return result_;
        }
    }
    if (attributes_ || options_.owner_only) {
        const mode_t mode = options_.owner_only ? 0600 : attributes_->mode;
        if (calls.fchmod(fd_, mode) != 0) {
            fail(FileStep::keep_permissions, errno);
            return result_;
        }
    }
    if (calls.fsync(fd_) != 0) {
        fail(FileStep::flush, errno);
        return result_;
    }
    const int fd = fd_;
    fd_ = -1;
    if (calls.close(fd) != 0) {
        fail(FileStep::close, errno);
        return result_;
    }
    if (calls.rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(FileStep::replace, errno);
        return result_;
    }
    created_ = false;
    sync_directory(target_.parent_path());
    return result_;
}

}  // namespace korvane
