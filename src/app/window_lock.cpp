// The window's hold on its data directory.
#include "app/window_lock.h"

#include "text/code_page.h"

namespace korvane {

DataDirLock lock_data_dir_for_window(const std::filesystem::path& data_dir, Dialogs& dialogs) {
    DataDirLock lock = DataDirLock::acquire(data_dir);
    if (lock.status() == DataDirLockStatus::kBusy)
        dialogs.message(lock.message(), gbk("提示"), MessageButtons::ok);
    return lock;
}

}  // namespace korvane
