// The data directory's lock as the window takes it: one process writes a data directory at a
// time, so a second window or a command-line run on the same directory is refused.
#pragma once

#include <filesystem>

#include "files/data_dir_lock.h"
#include "host/dialogs.h"

namespace korvane {

// The lock, held; or busy (another process holds it) after telling the user in a message box.
// A lock file that cannot be made at all (a read-only directory) does not keep the window
// from opening: its saves fail and say so.
DataDirLock lock_data_dir_for_window(const std::filesystem::path& data_dir, Dialogs& dialogs);

}  // namespace korvane
