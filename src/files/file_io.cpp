// Reading files whole or in pieces, and whole-file atomic writes, over the file calls table.
#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "files/file_calls.h"

namespace korvane {
namespace {

// Opens a regular file for reading, filling in `read` when that fails. O_NONBLOCK so that a
// FIFO in the file's place is refused instead of waited on.
int open_for_reading(const std::filesystem::path& path, FileRead& read) {
    const FileCalls& calls = file_calls();
    const int fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    // ENOENT and ENOTDIR mean nothing is at the path, so the read is absent and carries no
    // failure; any other open error makes it unreadable with step open.
    if (fd < 0) {
        const int error = errno;
        read.state =
            error == ENOENT || error == ENOTDIR ? FileState::absent : FileState::unreadable;
        if (read.state == FileState::unreadable)
            read.failure = file_failure(FileStep::open, error, path);
        return -1;
    }
    struct stat info {};
    // A failing fstat is also reported under the open step, and the descriptor is closed before -1
    // is returned.
    if (calls.fstat(fd, &info) != 0) {
        read.state = FileState::unreadable;
        read.failure = file_failure(FileStep::open, errno, path);
        calls.close(fd);
        return -1;
    }
    // A FIFO, device or socket that did open is refused here: a directory gets EISDIR, anything
    // else EINVAL, both under not_a_file.
    if (!S_ISREG(info.st_mode)) {
        read.state = FileState::unreadable;
        read.failure =
            file_failure(FileStep::not_a_file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
        calls.close(fd);
        return -1;
    }
    read.size = static_cast<uint64_t>(info.st_size);
    return fd;
}

// One read(2), retried on EINTR: bytes read, 0 at the end, -1 with errno set.
ssize_t read_some(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = file_calls().read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload keeps this from throwing: any error answers false, and a symbolic
    // link counts when its target is a regular file.
    return std::filesystem::is_regular_file(path, ec);
}

FileRead read_whole_file(const std::filesystem::path& path, Bytes& out, uint64_t limit) {
    out.clear();
    FileRead read;
    const int fd = open_for_reading(path, read);
    if (fd < 0) return read;
    const auto too_large = [&] {
        Bytes().swap(out);
        read.state = FileState::unreadable;
        read.failure = file_failure(FileStep::too_large, EFBIG, path);
        file_calls().close(fd);
        return read;
    };
    // Checked before any buffer is allocated, so a huge file costs no memory; too_large also frees
    // out and closes the descriptor.
    if (read.size > limit) return too_large();
    // Room for the size seen plus one byte, so the usual read ends without regrowing.
    out.resize(static_cast<size_t>(read.size) + 1);
    size_t used = 0;
    // Example: a 10-byte file gets 11 bytes of room; the first read returns 10, the second asks
    // for 1 and gets 0, and the loop ends. A file that grew fills the room and doubles it.
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t n = read_some(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            read.state = FileState::unreadable;
            read.failure = file_failure(FileStep::read, errno, path);
            // On a read error, taken records the bytes already read, but out is still emptied,
            // keeping the rule that out holds data only for state read.
            read.taken = used;
            Bytes().swap(out);
            file_calls().close(fd);
            return read;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        // The file grew while being read.
        if (used > limit) return too_large();
    }
    file_calls().close(fd);
    out.resize(used);
    read.state = FileState::read;
    read.taken = used;
    return read;
}

FileRead read_file_in_pieces(const std::filesystem::path& path, size_t piece_size,
                             const std::function<bool(std::string_view)>& take) {
    FileRead read;
    const int fd = open_for_reading(path, read);
    if (fd < 0) return read;
    // The one buffer is reused for every piece, so take must copy whatever it wants to keep past
    // its call.
    std::string piece(piece_size, '\0');
    // Set before the loop so that a stop by take or the end of the file leaves it read; with
    // piece_size 0 the first read returns 0 and nothing is taken.
    read.state = FileState::read;
    for (;;) {
        const ssize_t n = read_some(fd, piece.data(), piece.size());
        if (n < 0) {
            read.state = FileState::unreadable;
            read.failure = file_failure(FileStep::read, errno, path);
            break;
        }
        if (n == 0) break;
        // Counted before take is called, so a piece on which take stops is still included in
        // taken.
        read.taken += static_cast<uint64_t>(n);
        if (!take(std::string_view(piece.data(), static_cast<size_t>(n)))) break;
    }
    file_calls().close(fd);
    return read;
}

bool read_file(const std::filesystem::path& path, Bytes& out) {
    return read_whole_file(path, out).state == FileState::read;
}

FileResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                 const WriteOptions& options) {
    AtomicFileWriter writer(path, options);
    writer.write(bytes);
    return writer.commit();
}

FileResult remove_file(const std::filesystem::path& path) {
    // ENOENT counts as success, because the file being gone is what was asked.
    if (file_calls().unlink(path.c_str()) != 0 && errno != ENOENT) {
        return file_failure(FileStep::remove, errno, path);
    }
    return {};
}

}  // namespace korvane
