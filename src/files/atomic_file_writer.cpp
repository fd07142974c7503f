// Streaming atomic file replacement on POSIX descriptors.
#include "files/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace korvane {
namespace {

// Large enough that a big export makes few system calls, small enough to stay out of the way.
constexpr size_t kBufferSize = 256 * 1024;

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::filesystem::path temporary_name(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return tmp;
}

// Makes the rename itself durable; failure here does not undo a completed rename.
void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path)
    : path_(std::move(path)), temporary_(temporary_name(path_)) {
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

bool AtomicFileWriter::write(std::string_view bytes) {
    if (!ok()) return false;
    if (buffer_.size() + bytes.size() > kBufferSize) {
        if (!drain()) return false;
        if (bytes.size() >= kBufferSize) {
            ok_ = write_all(fd_, bytes.data(), bytes.size());
            return ok_;
        }
    }
    buffer_.append(bytes);
    return true;
}

bool AtomicFileWriter::drain() {
    if (ok_ && !buffer_.empty()) ok_ = write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
}

bool AtomicFileWriter::commit() {
    if (!ok() || !drain()) {
        discard();
        return false;
    }
    bool done = ::fsync(fd_) == 0;
    done = (::close(fd_) == 0) && done;
    fd_ = -1;
    if (done) done = ::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!done) {
        ::unlink(temporary_.c_str());
        ok_ = false;
        return false;
    }
    sync_directory(path_.parent_path());
    return true;
}

void AtomicFileWriter::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
    ok_ = false;
}

}  // namespace korvane
