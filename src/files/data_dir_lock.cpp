// The data-directory lock on flock (POSIX) or LockFileEx (Windows).
#include "files/data_dir_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "files/path_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// The ID at the start of the lock file's bytes, or -1 when there is none yet.
long pid_from(std::string_view bytes) {
    long pid = 0;
    size_t digits = 0;
    for (char c : bytes) {
        if (c < '0' || c > '9' || digits == 9) break;
        pid = pid * 10 + (c - '0');
        ++digits;
    }
    return digits > 0 && pid > 0 ? pid : -1;
}

Text busy_message(const std::filesystem::path& dir, long pid) {
    Text out = gbk("数据目录“") + text_from_path(dir) + gbk("”正被另一个进程");
    if (pid > 0) out += gbk("（进程号 ") + std::to_string(pid) + gbk("）");
    out += gbk("使用：同一个数据目录同时只能由一个程序打开。");
    return out;
}

Text failed_message(const std::filesystem::path& dir, const std::string& reason) {
    return gbk("无法锁定数据目录“") + text_from_path(dir) + gbk("”：") + gbk_from_utf8(reason);
}

}  // namespace

std::filesystem::path data_dir_lock_path(const std::filesystem::path& data_dir) {
    return data_dir / ".korvane.lock";
}

DataDirLock::~DataDirLock() {
    release();
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept {
    *this = std::move(other);
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this == &other) return *this;
    release();
    status_ = std::exchange(other.status_, DataDirLockStatus::kUnlocked);
    holder_pid_ = std::exchange(other.holder_pid_, -1);
    message_ = std::move(other.message_);
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
    return *this;
}

#ifdef _WIN32

namespace {

// The locked byte lies far beyond the ID, so other processes can still read the ID:
// Windows locks are mandatory for the bytes they cover.
constexpr DWORD kLockOffsetHigh = 1;

std::string last_error_text() {
    return "Windows error " + std::to_string(GetLastError());
}

}  // namespace

DataDirLock DataDirLock::acquire(const std::filesystem::path& data_dir) {
    DataDirLock lock;
    HANDLE h = CreateFileW(data_dir_lock_path(data_dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lock.status_ = DataDirLockStatus::kFailed;
        lock.message_ = failed_message(data_dir, last_error_text());
        return lock;
    }
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const DWORD err = GetLastError();
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
            char bytes[32] = {};
            DWORD got = 0;
            ReadFile(h, bytes, sizeof bytes - 1, &got, nullptr);
            lock.status_ = DataDirLockStatus::kBusy;
            lock.holder_pid_ = pid_from(std::string_view(bytes, got));
            lock.message_ = busy_message(data_dir, lock.holder_pid_);
        } else {
            lock.status_ = DataDirLockStatus::kFailed;
            lock.message_ = failed_message(data_dir, last_error_text());
        }
        CloseHandle(h);
        return lock;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    lock.handle_ = h;
    lock.status_ = DataDirLockStatus::kHeld;
    return lock;
}

void DataDirLock::release() {
    if (handle_ != nullptr) {
        HANDLE h = static_cast<HANDLE>(handle_);
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        OVERLAPPED where{};
        where.OffsetHigh = kLockOffsetHigh;
        UnlockFileEx(h, 0, 1, 0, &where);
        CloseHandle(h);
        handle_ = nullptr;
    }
    if (status_ == DataDirLockStatus::kHeld) status_ = DataDirLockStatus::kUnlocked;
}

#else

DataDirLock DataDirLock::acquire(const std::filesystem::path& data_dir) {
    DataDirLock lock;
    const std::filesystem::path file = data_dir_lock_path(data_dir);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        lock.status_ = DataDirLockStatus::kFailed;
        lock.message_ = failed_message(data_dir, std::strerror(errno));
        return lock;
    }
    // flock belongs to the open file, so a second open in this same process is refused too;
    // and the kernel drops it with the last descriptor, when the process dies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            char bytes[32];
            const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
            lock.status_ = DataDirLockStatus::kBusy;
            lock.holder_pid_ = got > 0 ? pid_from(std::string_view(bytes, size_t(got))) : -1;
            lock.message_ = busy_message(data_dir, lock.holder_pid_);
        } else {
            lock.status_ = DataDirLockStatus::kFailed;
            lock.message_ = failed_message(data_dir, std::strerror(err));
        }
        ::close(fd);
        return lock;
    }
    // The ID is only for the refusal message: the lock holds even if writing it fails.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    lock.fd_ = fd;
    lock.status_ = DataDirLockStatus::kHeld;
    return lock;
}

void DataDirLock::release() {
    if (fd_ >= 0) {
        // Emptied before unlocking, so a reader never sees a finished holder's ID.
        [[maybe_unused]] const int n = ::ftruncate(fd_, 0);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
    if (status_ == DataDirLockStatus::kHeld) status_ = DataDirLockStatus::kUnlocked;
}

#endif

}  // namespace korvane
