// The data directory's lock as the window takes it: one process writes a data directory at a
// time. A second window on the same directory brings the first one forward instead; a
// command-line run that holds it refuses the window with a message.
#pragma once

#include <filesystem>
#include <functional>

#include "files/data_dir_lock.h"
#include "host/dialogs.h"

namespace korvane {

struct WindowLock {
    DataDirLock lock;
    // Busy, and the window that holds the directory came forward: nothing to tell.
    bool handed_over = false;
};

// Asks the holder of a busy directory to show itself; true when it did.
using SummonHolder = std::function<bool()>;

// The lock, held; or busy after the holder came forward (when `summon` is given), or after
// telling the user in a message box. A lock file that cannot be made at all (a read-only
// directory) does not keep the window from opening: its saves fail and say so.
WindowLock lock_data_dir_for_window(const std::filesystem::path& data_dir, Dialogs& dialogs,
                                    const SummonHolder& summon = {});

}  // namespace korvane
