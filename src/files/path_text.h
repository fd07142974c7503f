// A file system path as system text, for messages that name a file or directory.
#pragma once

#include <filesystem>

#include "text/text.h"

namespace korvane {

Text text_from_path(const std::filesystem::path& path);

}  // namespace korvane
