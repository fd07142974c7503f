// Which folder holds a run's settings, list and history: the one given, the program's own for
// a copy that keeps its data beside it or runs from its build tree, otherwise the user's.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace korvane {

enum class DataDirSource {
    given,             // --data-dir, made absolute
    program_list,      // the program's folder already holds the list file
    program_settings,  // the program's folder already holds the settings file
    program_folder,    // the program's folder whatever it holds (Windows)
    build_tree,        // the program runs from a build tree (it or its parent has CMakeCache.txt)
    xdg_data_home,     // $XDG_DATA_HOME/korvane-monitor
    home_share,        // $HOME/.local/share/korvane-monitor (XDG_DATA_HOME unset or relative)
    none,              // no --data-dir and no home to put the user's folder in
};

struct DataDirChoice {
    std::filesystem::path dir;  // empty for DataDirSource::none
    DataDirSource source = DataDirSource::none;
    // Only the user's folder is made by the program; a folder given or the program's own is
    // used as it is.
    bool user_folder() const {
        return source == DataDirSource::xdg_data_home || source == DataDirSource::home_share;
    }
};

// The value of an environment variable, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

// The rule, on what it is given: `given` is --data-dir's value (nullptr without one),
// `program_dir` the folder of the running program.
DataDirChoice choose_data_dir(const std::string* given, const std::filesystem::path& program_dir,
                              const EnvLookup& env);
// The rule on this process: its program's folder and environment, with the account's home
// from the user database when HOME is not set.
DataDirChoice choose_data_dir(const std::string* given);

// The folder of the running program.
std::filesystem::path program_dir();

// The user's folder with the parents it lacks, each made readable by its owner only (0700);
// a folder that is there is left as it is. Nothing for a folder that is not the user's.
std::error_code make_user_data_dir(const DataDirChoice& choice);

// "数据目录：/home/u/.local/share/korvane-monitor（…）" (UTF-8): the folder and why it is the one.
std::string data_dir_line(const DataDirChoice& choice);

}  // namespace korvane
