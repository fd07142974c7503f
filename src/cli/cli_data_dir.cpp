// Opening the data directory for a command.
#include "cli/cli_data_dir.h"

#include "files/file_failure_text.h"
#include "files/path_text.h"
#include "files/save_leftovers.h"
#include "host/event_pump.h"
#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"

namespace korvane {

// No source: only the line from data_dir_line is written, and nothing is made.
std::optional<std::filesystem::path> cli_data_dir(const DataDirChoice& choice, LineLog& messages) {
    if (choice.source == DataDirSource::none) {
        messages.line(data_dir_line(choice));
        return std::nullopt;
    }
    // A nonzero error code from making the folder becomes one message with the system's reason.
    if (const std::error_code ec = make_user_data_dir(choice)) {
        messages.line_gbk(gbk("无法建立数据目录“") + text_from_path(choice.dir) + gbk("”：") +
                          file_error_reason(ec.value()));
        return std::nullopt;
    }
    return choice.dir;
}

bool check_data_dir(const std::filesystem::path& dir, LineLog& messages) {
    std::error_code ec;
    // The error_code overload does not throw; a failed status still leaves a type to test.
    const auto status = std::filesystem::status(dir, ec);
    if (std::filesystem::is_directory(status)) return true;
    const Text name = gbk("数据目录“") + text_from_path(dir) + gbk("”");
    // Missing is tested first so that it gets its own message rather than the generic read
    // failure.
    if (status.type() == std::filesystem::file_type::not_found) {
        messages.line_gbk(name + gbk("不存在"));
    } else if (ec) {
        messages.line_gbk(name + gbk("无法读取：") + file_error_reason(ec.value()));
    } else {
        messages.line_gbk(name + gbk("不是文件夹"));
    }
    return false;
}

// Leftovers are swept only once the lock is held, so no live writer's temporary files can be
// removed.
DataDirLock lock_data_dir(const std::filesystem::path& dir, LineLog& messages) {
    DataDirLock lock = DataDirLock::acquire(dir);
    if (!lock.held()) {
        messages.line_gbk(lock.message());
        return lock;
    }
    // The directory is this process's now: what interrupted saves left is swept, as the
    // window does at start.
    remove_save_leftovers({settings_file_path(dir), dir / kListFileName});
    return lock;
}

TableLoad load_table(ListFileStore& store, MemoryWatchTable& table, LineLog& messages) {
    NoEventPump events;
    const ListFileLoad load = store.load(table, events);
    if (load.state == FileState::unreadable) {
        messages.line_gbk(file_failure_text(load.failure));
        return TableLoad::unreadable;
    }
    // A whole load is silent; a partial one tells what the list file lacked.
    if (load.whole()) return TableLoad::whole;
    messages.line_gbk(list_file_load_text(load));
    return TableLoad::partial;
}

}  // namespace korvane
