// Which data folder a run uses: the rule on its own, the user's folder as it is made, and the
// real program copied into a scratch install beside a fresh home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "child_process.h"
#include "cli_fixture.h"
#include "files/data_dir_choice.h"
#include "files/file_failure_text.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef KM_MONITOR_BINARY
// The path comes from the KM_MONITOR_BINARY build definition; without it kProgram is null and
// every InstalledProgramTest skips in SetUp.
constexpr const char* kProgram = KM_MONITOR_BINARY;
#else
constexpr const char* kProgram = nullptr;
#endif

// Returns the permission bits, including setuid, setgid and sticky, masked with 07777. It returns
// 0 when stat fails, so a missing path never matches an expected mode such as 0700.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    // The error_code overload of directory_iterator makes a missing or unreadable folder yield no
    // entries, so the result is an empty list rather than an exception.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    // Sorting makes comparisons independent of the order the file system lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// Table-driven test of choose_data_dir that uses real program folders under a scratch root and a
// map in place of the environment.
TEST(DataDirRule, ChoosesTheGivenTheProgramsOrTheUsersFolder) {
    test::TempDir scratch("rule");
    const fs::path root = scratch.path();
    // Program folders as they are found: one with each kind of file, a build tree and a test
    // folder inside one, and an installed program's.
    const fs::path with_list = root / "portable-list";
    const fs::path with_settings = root / "portable-settings";
    const fs::path build = root / "build";
    const fs::path build_tests = build / "tests";
    const fs::path installed = root / "usr" / "bin";
    for (const fs::path& d : {with_list, with_settings, build_tests, installed})
        fs::create_directories(d);
    // The files are empty, so these cases can only depend on whether the files exist, not on what
    // they contain.
    std::ofstream(with_list / kListFileName) << "";
    std::ofstream(settings_file_path(with_settings)) << "";
    // CMakeCache.txt sits in build, not in build/tests, yet both cases expect build_tree, so the
    // rule must also look above the program's own folder.
    std::ofstream(build / "CMakeCache.txt") << "";
    // A relative given folder is expected back resolved against the current directory: "rel/data"
    // becomes current_path()/"rel/data".
    const std::string given_relative = "rel/data";

    const struct {
        const char* name;
        // A pointer, so nullptr means no folder was given, which is distinct from an empty string.
        const std::string* given;
        fs::path program;
        // The lookup returns nullptr for a missing key, so an unset variable (no entry) and an
        // empty one ("" entry) reach the rule differently.
        std::map<std::string, std::string> env;
        fs::path dir;
        DataDirSource source;
    } cases[] = {
        {"given wins",
         &given_relative,
         with_list,
         {{"HOME", "/home/u"}},
         fs::current_path() / "rel/data",
         DataDirSource::given},
        {"own folder with the list",
         nullptr,
         with_list,
         {{"HOME", "/home/u"}},
         with_list,
         DataDirSource::program_list},
        {"own folder with the settings",
         nullptr,
         with_settings,
         {{"HOME", "/home/u"}},
         with_settings,
         DataDirSource::program_settings},
        {"build tree", nullptr, build, {{"HOME", "/home/u"}}, build, DataDirSource::build_tree},
        {"a test inside the build tree",
         nullptr,
         build_tests,
         {{"HOME", "/home/u"}},
         build_tests,
         DataDirSource::build_tree},
        {"installed, XDG_DATA_HOME",
         nullptr,
         installed,
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/srv/xdg"}},
         "/srv/xdg/korvane-monitor",
         DataDirSource::xdg_data_home},
        {"installed, XDG_DATA_HOME unset",
         nullptr,
         installed,
         {{"HOME", "/home/u"}},
         "/home/u/.local/share/korvane-monitor",
         DataDirSource::home_share},
        {"installed, XDG_DATA_HOME empty",
         nullptr,
         installed,
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}},
         "/home/u/.local/share/korvane-monitor",
         DataDirSource::home_share},
        {"installed, XDG_DATA_HOME relative",
         nullptr,
         installed,
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "xdg"}},
         "/home/u/.local/share/korvane-monitor",
         DataDirSource::home_share},
        {"installed, HOME relative",
         nullptr,
         installed,
         {{"HOME", "home/u"}},
         "",
         DataDirSource::none},
        {"installed, no home at all", nullptr, installed, {}, "", DataDirSource::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DataDirChoice choice =
            choose_data_dir(c.given, c.program, [&c](const char* name) -> const char* {
                const auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            });
        EXPECT_EQ(choice.dir, c.dir);
        EXPECT_EQ(choice.source, c.source);
        // Only the user's folder is the program's to make.
        EXPECT_EQ(choice.user_folder(), c.source == DataDirSource::xdg_data_home ||
                                            c.source == DataDirSource::home_share);
    }
}

TEST(DataDirRule, TheUsersFolderIsMadeWithItsParentsForItsOwnerOnly) {
    test::TempDir scratch("make");
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    // Home gets a known 0755 so the test can check later that making the folders underneath left
    // it alone.
    fs::permissions(home, fs::perms(0755));
    const DataDirChoice choice{home / ".local" / "share" / "korvane-monitor",
                               DataDirSource::home_share};
    // Whatever the umask lets through, the folders are 0700.
    const mode_t old_mask = umask(0);
    const std::error_code made = make_user_data_dir(choice);
    // The umask is restored before any ASSERT, because a failing ASSERT returns at once and would
    // otherwise leave the umask at 0 for later tests.
    umask(old_mask);
    ASSERT_FALSE(made) << made.message();
    // The intermediate parents .local and share are made 0700 too, not only the last folder.
    EXPECT_EQ(mode_of(home / ".local"), 0700u);
    EXPECT_EQ(mode_of(home / ".local" / "share"), 0700u);
    EXPECT_EQ(mode_of(choice.dir), 0700u);
    // What was there is left as it was, a second time included.
    EXPECT_EQ(mode_of(home), 0755u);
    // When the folder already exists, a second call succeeds and keeps the 0750 set here instead
    // of forcing 0700 back.
    fs::permissions(choice.dir, fs::perms(0750));
    EXPECT_FALSE(make_user_data_dir(choice));
    EXPECT_EQ(mode_of(choice.dir), 0750u);

    // A file in the way is said, not taken for the folder.
    const DataDirChoice blocked{home / "file" / "korvane-monitor", DataDirSource::xdg_data_home};
    std::ofstream(home / "file") << "x";
    // Because home/file is a regular file, the folder cannot be made under it, and the call
    // returns a non-zero error_code.
    EXPECT_TRUE(make_user_data_dir(blocked));
    // A folder given or the program's own is never made.
    const DataDirChoice given{home / "given", DataDirSource::given};
    // A given source returns no error and creates nothing.
    EXPECT_FALSE(make_user_data_dir(given));
    EXPECT_FALSE(fs::exists(given.dir));
}

// The real program in a scratch install (prefix/usr/bin), with a scratch home: nothing is
// written beside it.
class InstalledProgramTest : public test::CliFixture {
  protected:
    void SetUp() override {
        // The skip comes before CliFixture::SetUp, so no fixture state is built when there is no
        // program.
        if (kProgram == nullptr) GTEST_SKIP() << "the program is not built (KM_BUILD_APP off)";
        CliFixture::SetUp();
        // Under usr/bin there is no list, settings file or CMakeCache.txt beside the program, so
        // it should resolve like an installed copy.
        bin_ = dir() / "usr" / "bin";
        fs::create_directories(bin_);
        fs::create_directories(home());
        // A hard link keeps the program's own path where the file system allows one.
        std::error_code ec;
        fs::create_hard_link(kProgram, program(), ec);
        // If linking fails, for example across file systems, the code falls back to a copy. The
        // ASSERT below checks the result of whichever step ran last.
        if (ec) fs::copy_file(kProgram, program(), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    fs::path program() const { return bin_ / "korvane-monitor"; }
    fs::path home() const { return dir() / "home"; }

    std::unique_ptr<test::ChildProcess> start(const fs::path& program,
                                              const std::vector<std::string>& args,
                                              std::vector<std::string> env) {
        // argv[0] is the path the program is started from, which is the folder the rule inspects.
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> market = market_env();
        env.insert(env.end(), market.begin(), market.end());
        // The display variables are added as bare names, the same form the no-XDG_DATA_HOME case
        // uses for a variable the run is expected not to see as set.
        env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        auto child = std::make_unique<test::ChildProcess>(argv, env);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_TRUE(child->started());
        return child;
    }

    // Set in SetUp; the tests check that it still holds only the program after a run.
    fs::path bin_;
};

TEST_F(InstalledProgramTest, HelpSaysWhichFolderARunWouldUse) {
    const fs::path portable = dir() / "portable";
    fs::create_directories(portable);
    std::error_code ec;
    // This second copy sits beside a list file and so should resolve as a portable folder even
    // with XDG_DATA_HOME set.
    fs::create_hard_link(program(), portable / "korvane-monitor", ec);
    if (ec) fs::copy_file(program(), portable / "korvane-monitor", ec);
    ASSERT_FALSE(ec);
    std::ofstream(portable / kListFileName) << "";
    // The xdg folder is never created here; the check after the loop relies on that.
    const std::string xdg = (dir() / "xdg").string();
    const struct {
        const char* name;
        fs::path program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        // This line must appear whole, between two newlines, in the help output.
        std::string line;
    } cases[] = {
        {"installed, XDG_DATA_HOME",
         program(),
         {"--help"},
         {"HOME=" + home().string(), "XDG_DATA_HOME=" + xdg},
         "数据目录：" + xdg + "/korvane-monitor（用户的数据目录，按 XDG_DATA_HOME）"},
        {"installed, no XDG_DATA_HOME",
         program(),
         {"--help"},
         {"HOME=" + home().string(), "XDG_DATA_HOME"},
         "数据目录：" + home().string() +
             "/.local/share/korvane-monitor（用户的数据目录；XDG_DATA_HOME "
             "未设或不是绝对路径，按 HOME）"},
        {"installed, given",
         program(),
         {"--data-dir", dir().string(), "--help"},
         {"HOME=" + home().string()},
         "数据目录：" + dir().string() + "（由 --data-dir 指定）"},
        {"beside its list file",
         portable / "korvane-monitor",
         {"--help"},
         {"HOME=" + home().string(), "XDG_DATA_HOME=" + xdg},
         "数据目录：" + portable.string() + "（程序所在的目录，其中已有 data2.db）"},
        {"in the build tree",
         kProgram,
         {"--help"},
         {"HOME=" + home().string(), "XDG_DATA_HOME=" + xdg},
         "数据目录：" + fs::path(kProgram).parent_path().string() +
             "（程序在构建目录里运行，用程序所在的目录）"},
    };
    // The build-tree case runs kProgram itself with XDG_DATA_HOME set and still expects the
    // program's folder, so both the build tree and a list file beside the program take priority
    // over XDG_DATA_HOME.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto child = start(c.program, c.args, c.env);
        ASSERT_EQ(child->wait_exit(10s), 0) << child->err();
        EXPECT_NE(child->out().find("\n" + c.line + "\n"), std::string::npos) << child->out();
    }
    // Telling is not making: no folder came of it.
    EXPECT_FALSE(fs::exists(xdg));
    // Because no case had HOME/.local created before, its absence shows help made no folder under
    // HOME either.
    EXPECT_FALSE(fs::exists(home() / ".local"));
}

TEST_F(InstalledProgramTest, CheckOnceKeepsItsFilesInTheUsersFolder) {
    const fs::path xdg = dir() / "xdg";
    const fs::path data = xdg / "korvane-monitor";
    const std::vector<std::string> env{"HOME=" + home().string(), "XDG_DATA_HOME=" + xdg.string()};

    // The first run makes the folder, owner only, and finds nothing to check.
    const auto first = start(program(), {"--check-once", "--no-pause"}, env);
    ASSERT_EQ(first->wait_exit(30s), 0) << first->err();
    ASSERT_TRUE(fs::is_directory(data));
    // XDG_DATA_HOME did not exist, so the run made it as a parent, owner-only like the data
    // folder.
    EXPECT_EQ(mode_of(xdg), 0700u);
    EXPECT_EQ(mode_of(data), 0700u);

    // With a list in it, a run checks the rows there and keeps its results and history there.
    write_rows({{"纯棉T恤", "130", "8"}});
    fs::copy_file(list_file(), data / kListFileName, fs::copy_options::overwrite_existing);
    const auto second = start(program(), {"--check-once", "--no-pause", "--format", "csv"}, env);
    ASSERT_EQ(second->wait_exit(30s), 0) << second->err();
    EXPECT_NE(second->out().find("状态正常"), std::string::npos) << second->out();
    MemoryWatchTable saved;
    NoEventPump events;
    // The list is reloaded from the data folder to show that the run wrote the checked state back
    // into that file.
    load_list_file(saved, data / kListFileName, events);
    ASSERT_EQ(saved.row_count(), 1);
    EXPECT_EQ(saved.get_cell(0, kColState), gbk("状态正常"));
    EXPECT_TRUE(fs::exists(history_file_path(data)));

    // Nothing beside the program, and nothing in the home that was not asked for.
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"korvane-monitor"});
    EXPECT_EQ(names_in(dir() / "usr"), std::vector<std::string>{"bin"});
    // XDG_DATA_HOME points outside home, so the home must stay empty.
    EXPECT_EQ(names_in(home()), std::vector<std::string>{});
}

TEST_F(InstalledProgramTest, AUsersFolderThatCannotBeMadeIsAUsageError) {
    // XDG_DATA_HOME is a file: the folder cannot be made under it.
    const fs::path xdg = dir() / "xdg";
    std::ofstream(xdg) << "x";
    const auto child = start(program(), {"--check-once", "--no-pause"},
                             {"HOME=" + home().string(), "XDG_DATA_HOME=" + xdg.string()});
    // Exit status 2 marks the usage error.
    ASSERT_EQ(child->wait_exit(30s), 2) << child->err();
    // stderr must be exactly this one line; the reason text is the GBK reason for ENOTDIR
    // converted to UTF-8.
    EXPECT_EQ(child->err(), "korvane-monitor: 无法建立数据目录“" +
                                (xdg / "korvane-monitor").string() + "”：" +
                                utf8_from_gbk(file_error_reason(ENOTDIR)) + "\n");
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"korvane-monitor"});
}

}  // namespace
}  // namespace korvane
