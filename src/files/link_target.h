// The file a path names once its symbolic links are followed.
#pragma once

#include <filesystem>

#include "files/file_result.h"

namespace korvane {

// Sets `target` to the file that writing to `file` reaches: `file` itself when it is not a
// symbolic link (or names nothing yet), else the link's target (relative to the link's folder),
// followed again while that is a link. Fails with follow_link (ELOOP after 40 links).
FileResult follow_links(const std::filesystem::path& file, std::filesystem::path& target);

}  // namespace korvane
