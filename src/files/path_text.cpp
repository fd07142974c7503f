// Paths (UTF-8 on this system) turned into GBK for messages.
#include "files/path_text.h"

#include <string_view>

#include "text/code_page.h"

namespace korvane {

Text text_from_path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return gbk_from_utf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace korvane
