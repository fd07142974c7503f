// A copy of a file kept beside it before a save replaces what could not be read from it.
#pragma once

#include <filesystem>

#include "files/file_result.h"
#include "text/text.h"

namespace korvane {

struct Backup {
    FileResult result;           // backup step with the errno of the call that failed
    std::filesystem::path copy;  // the copy made; empty when there was no file to copy
};

// Keeps what `file` holds now as "<file>.bak-YYYYMMDD-HHMMSS" (local time `when`) in the same
// folder, with "-2", "-3"... added when that name is taken. The copy is a hard link to the
// file's contents where the file system allows one: saves never write into a file, they
// replace it, so the linked contents stay as they are, and a file with unreadable parts is
// kept whole. Elsewhere the bytes are copied, with the file's mode and owner, and written
// like any save. A symbolic link is followed to the file it names.
Backup back_up_file(const std::filesystem::path& file, const DateTime& when);

// "<file>.bak-YYYYMMDD-HHMMSS": the name back_up_file tries first.
std::filesystem::path backup_name(const std::filesystem::path& file, const DateTime& when);

}  // namespace korvane
