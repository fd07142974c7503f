// The system calls the file layer makes, behind a table that tests swap to inject faults.
// POSIX calls: a Windows build would put its own table (and types) here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace korvane {

// Every call the file layer makes on files and directories goes through one of these
// pointers; each behaves as the POSIX call of the same name (errno included).
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* buffer, size_t size);
    int (*fsync)(int fd);
    int (*fstat)(int fd, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

// The operating system's calls.
const FileCalls& system_file_calls();

// The calls in use: the system's, unless a ScopedFileCalls is in place.
const FileCalls& file_calls();

// For tests: the file layer makes its calls through `calls` (which must outlive this object)
// until it is destroyed, then through whatever was in use before. Swap only while no other
// thread is inside the file layer.
class ScopedFileCalls {
  public:
    explicit ScopedFileCalls(const FileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

  private:
    const FileCalls* previous_;
};

}  // namespace korvane
