#include "files/file_io.h"

#include <fstream>
#include <system_error>

#include "files/atomic_file_writer.h"

namespace korvane {

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool read_file(const std::filesystem::path& path, Bytes& out) {
    out.clear();
    // A directory opens as a stream too, with a nonsense size.
    if (!file_exists(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(out.data(), size)) {
        out.clear();
        return false;
    }
    return true;
}

bool write_file_atomically(const std::filesystem::path& path, const Bytes& bytes) {
    AtomicFileWriter out(path);
    return out.write(bytes) && out.commit();
}

bool remove_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return !file_exists(path);
}

}  // namespace korvane
