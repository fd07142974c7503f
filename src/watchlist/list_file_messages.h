// The user's wording (GBK Chinese) of a partial list file load and of the copy kept of it.
#pragma once

#include <filesystem>

#include "text/text.h"
#include "watchlist/list_file.h"

namespace korvane {

// What the load could not take and that the file will be copied aside before the next save,
// for example "“data2.db”没有完整读入：2 条记录不完整，未载入。下次保存前会先把原文件备份在
// 同一文件夹。" Empty when the load took the whole file.
Text list_file_load_text(const ListFileLoad& load);

// "保存前已把原来的“data2.db”备份为“data2.db.bak-20261212-143000”。"
Text list_file_backup_text(const std::filesystem::path& file, const std::filesystem::path& backup);

}  // namespace korvane
