// The data folder rule and the making of the user's data folder.
#include "files/data_dir_choice.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/settings_file.h"
#include "watchlist/list_file.h"

namespace korvane {
namespace {

constexpr const char* kFolderName = "korvane-monitor";

bool present(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool is_build_tree(const std::filesystem::path& dir) {
    // The program sits in the build folder itself, or one level down (a test's folder).
    return present(dir / "CMakeCache.txt") || present(dir.parent_path() / "CMakeCache.txt");
}

// The variable's value when it is an absolute path.
std::optional<std::filesystem::path> absolute_variable(const EnvLookup& env, const char* name) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

DataDirChoice choose_data_dir(const std::string* given, const std::filesystem::path& program_dir,
                              const EnvLookup& env) {
    if (given != nullptr) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(*given), ec);
        return {ec ? std::filesystem::path(*given) : dir, DataDirSource::given};
    }
    // A copy that already keeps its data beside it, and a developer's build, go on as they
    // always did.
    if (present(program_dir / kListFileName)) return {program_dir, DataDirSource::program_list};
    if (present(settings_file_path(program_dir))) {
        return {program_dir, DataDirSource::program_settings};
    }
    if (is_build_tree(program_dir)) return {program_dir, DataDirSource::build_tree};
    // An installed program: its folder is the system's, never written.
    if (const auto xdg = absolute_variable(env, "XDG_DATA_HOME")) {
        return {*xdg / kFolderName, DataDirSource::xdg_data_home};
    }
    if (const auto home = absolute_variable(env, "HOME")) {
        return {*home / ".local" / "share" / kFolderName, DataDirSource::home_share};
    }
    return {{}, DataDirSource::none};
}

std::filesystem::path program_dir() {
    std::error_code ec;
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    if (n > 0 && n < 32768) return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path();
#endif
    return std::filesystem::current_path(ec);
}

DataDirChoice choose_data_dir(const std::string* given) {
#ifdef _WIN32
    // Windows copies keep their data beside the program, as they always have.
    if (given == nullptr) return {program_dir(), DataDirSource::program_folder};
    return choose_data_dir(given, program_dir(), [](const char*) { return nullptr; });
#else
    // A service or a cron job may run without HOME: the account's home is then the one the
    // user database has.
    std::string account_home;
    if (getenv("HOME") == nullptr) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            account_home = found->pw_dir;
        }
    }
    return choose_data_dir(given, program_dir(), [&account_home](const char* name) -> const char* {
        const char* value = getenv(name);
        if (value == nullptr && std::string_view(name) == "HOME" && !account_home.empty()) {
            return account_home.c_str();
        }
        return value;
    });
#endif
}

std::error_code make_user_data_dir(const DataDirChoice& choice) {
    if (!choice.user_folder()) return {};
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::create_directories(choice.dir, ec);
    return ec;
#else
    // Outermost first, each folder that is missing made 0700 whatever the umask says: the
    // folder holds the push keys and the console's token.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = choice.dir; !p.empty() && !present(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return {errno, std::generic_category()};
        }
        if (chmod(it->c_str(), 0700) != 0) return {errno, std::generic_category()};
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(choice.dir, ec)) {
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    }
    return {};
#endif
}

std::string data_dir_line(const DataDirChoice& choice) {
    const std::string dir = choice.dir.string();
    switch (choice.source) {
        case DataDirSource::given:
            return "数据目录：" + dir + "（由 --data-dir 指定）";
        case DataDirSource::program_list:
            return "数据目录：" + dir + "（程序所在的目录，其中已有 data2.db）";
        case DataDirSource::program_settings:
            return "数据目录：" + dir + "（程序所在的目录，其中已有 配置.ini）";
        case DataDirSource::program_folder:
            return "数据目录：" + dir + "（程序所在的目录）";
        case DataDirSource::build_tree:
            return "数据目录：" + dir + "（程序在构建目录里运行，用程序所在的目录）";
        case DataDirSource::xdg_data_home:
            return "数据目录：" + dir + "（用户的数据目录，按 XDG_DATA_HOME）";
        case DataDirSource::home_share:
            return "数据目录：" + dir +
                   "（用户的数据目录；XDG_DATA_HOME 未设或不是绝对路径，按 HOME）";
        case DataDirSource::none:
            break;
    }
    return "数据目录：无（XDG_DATA_HOME 和 HOME 都没有设，请用 --data-dir 指定）";
}

}  // namespace korvane
