// Atomic writes: what a replaced file keeps (mode, owner, symbolic links) and how a write
// that cannot happen fails, with real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link reports itself rather than its target; a failed call records
// a test failure and returns zeroed info.
struct stat stat_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info;
}

Bytes contents(const fs::path& p) {
    Bytes b;
    EXPECT_TRUE(read_file(p, b)) << p;
    return b;
}

// Writes directly, not atomically, only to set up a starting file.
void put(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The umask can only be read by setting it, so it is set to 0 and the old mask is put back at
// once.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Only the file itself in the folder: no temporary file left over.
std::vector<std::string> names_in(const fs::path& dir) {
    // Sorted, so comparisons do not depend on the order the directory lists its entries.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicWriteTest : public ::testing::Test {
  protected:
    // temp_ is declared first, so it is built before dir_ and file_, which both derive from its
    // path.
    AtomicWriteTest() : temp_("atomic"), dir_(temp_.path()), file_(dir_ / "f.ini") {}
    test::TempDir temp_;
    fs::path dir_;
    fs::path file_;
};

TEST_F(AtomicWriteTest, ReplacedFileKeepsModeAndOwnerInANewInode) {
    put(file_, "old");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    // Root can give the file to someone else; anyone else keeps their own.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 4322 : ::getegid();
    ASSERT_EQ(::chown(file_.c_str(), owner, group), 0);
    // The inode is kept so the test can tell a rename over the file from a rewrite in place.
    const ino_t old_inode = stat_of(file_).st_ino;

    ASSERT_TRUE(write_file_atomically(file_, "new"));
    const struct stat after = stat_of(file_);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_NE(after.st_ino, old_inode) << "replaced, not written in place";
    EXPECT_EQ(contents(file_), "new");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"f.ini"});
}

TEST_F(AtomicWriteTest, NewFileGetsTheUsualModeLessTheUmask) {
    ASSERT_TRUE(write_file_atomically(file_, "x"));
    // With a umask of 022 this expects 0644; with 077 it expects 0600.
    EXPECT_EQ(stat_of(file_).st_mode & 07777, 0644u & ~current_umask());
}

TEST_F(AtomicWriteTest, OwnerOnlyFilesAre0600AndTheirBytesNeverMoreReadable) {
    struct Case {
        const char* name;
        bool exists;
        mode_t mode;
    };
    // A missing file, files looser than 0600 (0644, 0666) and one stricter (0400); each must end
    // exactly 0600.
    for (const Case& c : {Case{"new file", false, 0}, Case{"was 0644", true, 0644},
                          Case{"was 0666", true, 0666}, Case{"was 0400", true, 0400}}) {
        // Removes the file left by the previous case so that each case starts from its own state.
        fs::remove(file_);
        if (c.exists) {
            put(file_, "old");
            ASSERT_EQ(::chmod(file_.c_str(), c.mode), 0);
        }
        // Whenever a byte is written, the temporary file holding it is the owner's alone.
        test::FileFaults faults;
        int writes = 0;
        // The after hook runs after each intercepted call; on each write, any file whose name
        // holds ".tmp-" must have no group or other permission bits.
        faults.after = [&](const test::FileFaults::Call& call, long) {
            if (call.name != "write") return;
            ++writes;
            for (const auto& e : fs::directory_iterator(dir_)) {
                if (e.path().filename().string().find(".tmp-") == std::string::npos) continue;
                EXPECT_EQ(stat_of(e.path()).st_mode & 077, 0u) << c.name;
            }
        };
        ASSERT_TRUE(write_file_atomically(file_, "secret", WriteOptions{.owner_only = true}))
            << c.name;
        // Proves the hook saw at least one write, so the permission check above did not pass
        // vacuously.
        EXPECT_GT(writes, 0);
        EXPECT_EQ(stat_of(file_).st_mode & 07777, 0600u) << c.name;
    }
    // And a later ordinary write keeps what the file has.
    ASSERT_TRUE(write_file_atomically(file_, "plain"));
    EXPECT_EQ(stat_of(file_).st_mode & 07777, 0600u);
}

TEST_F(AtomicWriteTest, SymbolicLinksAreFollowedAndStayLinks) {
    fs::create_directories(dir_ / "real");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it holds
        std::string target;                                      // file that must get the bytes
        bool target_exists;
    };
    // Gives the first case a link holding an absolute path, against the relative paths of the
    // others.
    const std::string abs_target = (dir_ / "real" / "a.ini").string();
    const Case cases[] = {
        {"absolute", {{"f.ini", abs_target}}, "real/a.ini", true},
        {"relative", {{"f.ini", "real/a.ini"}}, "real/a.ini", true},
        {"chain", {{"f.ini", "hop.ini"}, {"hop.ini", "real/a.ini"}}, "real/a.ini", true},
        {"dangling", {{"f.ini", "real/new.ini"}}, "real/new.ini", false},
    };
    for (const Case& c : cases) {
        // Removes everything but real, including links from the previous case, then real is
        // rebuilt empty.
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename() != "real") fs::remove(e.path());
        }
        fs::remove_all(dir_ / "real");
        fs::create_directories(dir_ / "real");
        if (c.target_exists) put(dir_ / c.target, "old");
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, dir_ / link);

        // Writing through f.ini must reach the last target of any chain of links, and for the
        // dangling link create it.
        ASSERT_TRUE(write_file_atomically(file_, "new")) << c.name;
        EXPECT_EQ(contents(dir_ / c.target), "new") << c.name;
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << c.name << ": " << link;
            // Each link keeps the exact text it held, so a relative link stays relative.
            EXPECT_EQ(fs::read_symlink(dir_ / link).string(), to) << c.name;
        }
        // Only the target is left in its folder, so no temporary file stays there.
        EXPECT_EQ(names_in(dir_ / "real"), std::vector<std::string>{fs::path(c.target).filename()})
            << c.name;
    }
}

// Writes that cannot happen, each made real on disk in a way no privilege gets round.
TEST_F(AtomicWriteTest, ImpossibleWritesFailNamingStepAndReasonAndTouchNothing) {
    struct Case {
        const char* name;
        std::function<fs::path()> arrange;  // returns the path to write
        FileStep step;
        int error_number;
    };
    const Case cases[] = {
        {"link loop",
         [&] {
             // Two links pointing at each other cannot be resolved: the failure is ELOOP at the
             // follow_link step.
             fs::create_symlink("b.ini", dir_ / "a.ini");
             fs::create_symlink("a.ini", dir_ / "b.ini");
             return dir_ / "a.ini";
         },
         FileStep::follow_link, ELOOP},
        {"a folder in the file's place",
         [&] {
             // A folder stands where the file should be, so the write stops at not_a_file with
             // EISDIR.
             fs::create_directories(dir_ / "f.ini");
             return dir_ / "f.ini";
         },
         FileStep::not_a_file, EISDIR},
        {"a file in the folder's place",
         [&] {
             // A plain file stands where the parent folder should be, so creating the temporary
             // file fails with ENOTDIR.
             put(dir_ / "plain", "i am a file");
             return dir_ / "plain" / "f.ini";
         },
         FileStep::create_temporary, ENOTDIR},
        {"no such folder", [&] { return dir_ / "gone" / "f.ini"; }, FileStep::create_temporary,
         ENOENT},
    };
    for (const Case& c : cases) {
        // Empties the folder so that each case sees only what its own arrange step made.
        for (const auto& e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        const fs::path target = c.arrange();
        // Maps each entry name to its bytes; folders and links that do not reach a regular file
        // map to empty bytes, so for them only their presence is compared.
        const auto snapshot = [&] {
            std::map<std::string, Bytes> files;
            for (const auto& e : fs::directory_iterator(dir_)) {
                Bytes b;
                std::error_code ec;
                if (e.is_regular_file(ec)) read_file(e.path(), b);
                files[e.path().filename().string()] = b;
            }
            return files;
        };
        const auto before = snapshot();
        const FileResult result = write_file_atomically(target, "new");
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.step, c.step) << c.name;
        EXPECT_EQ(result.error_number, c.error_number) << c.name;
        // The result names the path exactly as given, not a resolved one.
        EXPECT_EQ(result.file, target) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

}  // namespace
}  // namespace korvane
