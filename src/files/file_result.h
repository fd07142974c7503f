// What a file operation came to: success, or the step that failed and the system's reason.
#pragma once

#include <filesystem>

namespace korvane {

// The step of a read or a save that failed.
enum class FileStep {
    none,              // nothing failed
    open,              // opening an existing file to read it
    read,              // reading it
    too_large,         // larger than the reader accepts (error_number EFBIG)
    not_a_file,        // a directory or a device where a file was expected
    follow_link,       // resolving a symbolic link to its target
    inspect,           // reading the permissions and owner of the file to replace
    create_temporary,  // creating the temporary file beside it
    write,             // writing the temporary file
    flush,             // flushing it to the disk
    keep_owner,        // giving it the old file's owner
    keep_permissions,  // giving it the old file's permissions
    close,             // closing it
    replace,           // renaming it over the old file
    backup,            // copying the old file aside before a save that drops part of it
    remove,            // deleting the file
};

struct FileResult {
    FileStep step = FileStep::none;
    int error_number = 0;        // errno of the call that failed (0 when no call did)
    std::filesystem::path file;  // the file the caller asked about

    bool ok() const { return step == FileStep::none; }
    explicit operator bool() const { return ok(); }
};

inline FileResult file_failure(FileStep step, int error_number, std::filesystem::path file) {
    return {step, error_number, std::move(file)};
}

// What a read found.
enum class FileState {
    absent,      // no file by that name
    read,        // read whole
    unreadable,  // there, but it (or all of it) could not be read
};

}  // namespace korvane
