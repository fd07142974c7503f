// The one-process-per-data-directory lock: an advisory lock on a file in the data directory,
// which the kernel releases when the holding process ends, however it ends.
#pragma once

#include <filesystem>

#include "text/text.h"

namespace korvane {

enum class DataDirLockStatus {
    kHeld,     // this object holds the lock
    kBusy,     // another process (or another object of this one) holds it
    kFailed,   // the lock file could not be created or locked
    kUnlocked  // nothing tried yet, or released
};

std::filesystem::path data_dir_lock_path(const std::filesystem::path& data_dir);

class DataDirLock {
  public:
    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(DataDirLock&& other) noexcept;
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Takes the lock of `data_dir` without waiting and writes this process's ID into the lock
    // file. The directory must exist.
    static DataDirLock acquire(const std::filesystem::path& data_dir);

    DataDirLockStatus status() const { return status_; }
    bool held() const { return status_ == DataDirLockStatus::kHeld; }
    // When busy: the holder's process ID as it wrote it, or -1 when it has not written it yet.
    long holder_pid() const { return holder_pid_; }
    // When busy or failed: what to tell the user (GBK), naming the directory and the holder.
    const Text& message() const { return message_; }

    // Gives the lock up; the lock file stays, emptied, for the next process.
    void release();

  private:
    DataDirLockStatus status_ = DataDirLockStatus::kUnlocked;
    long holder_pid_ = -1;
    Text message_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace korvane
