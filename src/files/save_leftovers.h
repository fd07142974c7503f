// Removing the temporary files that interrupted saves left beside the program's files.
#pragma once

#include <filesystem>
#include <vector>

namespace korvane {

// Removes, beside each of `files` (beside its target when it is a symbolic link), the
// temporary files of its saves and backups: "<name>.tmp-<pid>-<n>" and
// "<name>.<anything>.tmp-<pid>-<n>", unless process <pid> is still running (its save may be
// in progress). Nothing else is touched. Call at start, once the data folder is the
// program's own. Returns how many files were removed.
int remove_save_leftovers(const std::vector<std::filesystem::path>& files);

}  // namespace korvane
