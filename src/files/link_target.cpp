// Following symbolic links one by one, so a save replaces the link's target, not the link.
#include "files/link_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "files/file_calls.h"

namespace korvane {

FileResult follow_links(const std::filesystem::path& file, std::filesystem::path& target) {
    constexpr int kMostLinks = 40;  // as the kernel allows
    const FileCalls& calls = file_calls();
    std::filesystem::path at = file;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat info {};
        if (calls.lstat(at.c_str(), &info) != 0) {
            // Nothing there (yet): a save creates the file under this name.
            if (errno == ENOENT || errno == ENOTDIR) {
                target = at;
                return {};
            }
            return file_failure(FileStep::follow_link, errno, file);
        }
        if (!S_ISLNK(info.st_mode)) {
            target = at;
            return {};
        }
        std::string buffer(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096, '\0');
        const ssize_t n = calls.readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0) return file_failure(FileStep::follow_link, errno, file);
        // The link changed between the two calls.
        if (static_cast<size_t>(n) == buffer.size()) {
            return file_failure(FileStep::follow_link, ENAMETOOLONG, file);
        }
        buffer.resize(static_cast<size_t>(n));
        const std::filesystem::path next(buffer);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return file_failure(FileStep::follow_link, ELOOP, file);
}

}  // namespace korvane
