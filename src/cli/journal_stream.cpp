// Matching a descriptor against $JOURNAL_STREAM.
#include "cli/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace korvane {

// The value must be "DEV:INODE" in decimal, with both parts non-empty and nothing else. For
// example, "8:12345" matches device 8 and inode 12345. from_chars refuses signs, spaces and
// trailing characters, and any such value gives false.
bool names_journal_stream(const char* journal_stream, dev_t device, ino_t inode) {
    if (journal_stream == nullptr) return false;
    const std::string_view value(journal_stream);
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    uint64_t dev = 0;
    uint64_t ino = 0;
    const char* dev_end = value.data() + colon;
    const char* end = value.data() + value.size();
    const auto d = std::from_chars(value.data(), dev_end, dev);
    if (d.ec != std::errc{} || d.ptr != dev_end || colon == 0) return false;
    const auto i = std::from_chars(dev_end + 1, end, ino);
    // The ptr check makes trailing text fail, and the range check refuses an empty inode after the
    // colon.
    if (i.ec != std::errc{} || i.ptr != end || dev_end + 1 == end) return false;
    return dev == static_cast<uint64_t>(device) && ino == static_cast<uint64_t>(inode);
}

bool fd_is_journal_stream(int fd) {
    const char* value = std::getenv("JOURNAL_STREAM");
    if (value == nullptr) return false;
    struct stat st {};
    // A descriptor that fstat cannot describe, such as a closed one, is never the journal.
    if (fstat(fd, &st) != 0) return false;
    return names_journal_stream(value, st.st_dev, st.st_ino);
}

}  // namespace korvane
