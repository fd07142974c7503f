// The real program as a child process: its arguments, extra environment, standard output and
// error read as they come, signals, and its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::test {

class ChildProcess {
  public:
    // `env` entries "NAME=value" are added to (or replace those of) this process's environment;
    // an entry "NAME" without "=" takes the variable out. `stdout_file`, when given, is opened
    // for writing as the child's standard output instead of a pipe (out() stays empty).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const char* stdout_file = nullptr) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdout_file != nullptr) {
            posix_spawn_file_actions_addopen(&actions, 1, stdout_file, O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The child starts with no signal blocked and the default actions, whatever the
        // spawning thread has.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &stops);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // "NAME=" of an entry, or of an entry without "=" the name with "=" added.
        const auto key = [](std::string_view entry) {
            return std::string(entry.substr(0, entry.find('='))) + "=";
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            bool replaced = false;
            for (const std::string& mine : env)
                replaced |= key(entry) == key(mine);
            if (!replaced) environment.emplace_back(entry);
        }
        for (const std::string& mine : env) {
            if (mine.find('=') != std::string::npos) environment.push_back(mine);
        }
        std::vector<char*> args_c, env_c;
        for (const std::string& a : argv)
            args_c.push_back(const_cast<char*>(a.c_str()));
        args_c.push_back(nullptr);
        for (const std::string& e : environment)
            env_c.push_back(const_cast<char*>(e.c_str()));
        env_c.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args_c.data(), env_c.data()) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(10));
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) { kill(pid_, number); }

    // Reads the output until standard output holds `needle`; false after `limit` or once the
    // child has closed it.
    bool wait_for_output(std::string_view needle, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_.find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !read_some(50)) {
                return out_.find(needle) != std::string::npos;
            }
        }
        return true;
    }

    // The exit status (128 + the signal for a child that a signal ended), once the child has
    // ended and its output is read whole; nullopt when it is still running after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            read_some(10);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
        }
        while (read_some(0)) {
        }
        return status_;
    }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    // Waits up to `ms` for output and takes what there is; false when both pipes are closed.
    bool read_some(int ms) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (out_fd_ < 0 && err_fd_ < 0) return false;
        if (poll(fds, 2, ms) <= 0) return out_fd_ >= 0 || err_fd_ >= 0;
        take(fds[0], out_fd_, out_);
        take(fds[1], err_fd_, err_);
        return out_fd_ >= 0 || err_fd_ >= 0;
    }
    static void take(const pollfd& p, int& fd, std::string& into) {
        if (fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
        } else {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

}  // namespace korvane::test
