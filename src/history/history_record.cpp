// Where the history lives.
#include "history/history_record.h"

namespace korvane {

std::filesystem::path history_file_path(const std::filesystem::path& data_dir) {
    return data_dir / "history.sqlite3";
}

}  // namespace korvane
