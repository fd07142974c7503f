/*
 * Checks the watch-list file format end to end. list_file_bytes and save_list_file must write each
 * row as thirteen prefixed fields, joined by a field marker and closed by a record marker.
 * load_list_file and parse_list_file must read such bytes back, numbering rows by the record's
 * position in the file. Loads are fed crafted and randomly built bytes, and test::FileFaults
 * injects failing, sliced or refused file calls. Each ListFileLoad report must then count skipped
 * and altered records, a zero byte and the failed step. Failed saves must leave the old file
 * untouched and no temporary file behind.
 */
#include "watchlist/list_file.h"

#include <gtest/gtest.h>
#include <memory>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "files/file_io.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Field marker that record() puts between fields; the loader splits each record on it.
const Text& sep() {
    return gbk("-QXT分割-");
}
// Record marker that closes each record; record() leaves it off when terminated is false, as for a
// file whose last record ends with the file.
const Text& term() {
    return gbk("=QXT分割=");
}

// A record written the way the file format lays it out, fields given without prefix.
Text record(const std::vector<Text>& fields, bool terminated = true) {
    Text out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // No marker goes before the first field, so n fields give n-1 markers; each field gets the
        // prefix even when empty.
        if (i) out += sep();
        out += "{Vek}" + fields[i];
    }
    return terminated ? out + term() : out;
}

// Thirteen fields named tag1 to tag13, the count a saved row has; a tag of "a" yields "a1" through
// "a13", so tests can tell rows and columns apart.
std::vector<Text> fields13(const Text& tag) {
    std::vector<Text> f;
    for (int k = 1; k <= 13; ++k)
        f.push_back(tag + std::to_string(k));
    return f;
}

// Places field k-1 in cell k for columns 1 to 13, leaving column 0, the row number, at its
// default.
WatchEntry entry_of(const std::vector<Text>& fields) {
    WatchEntry e;
    for (int k = 1; k <= 13; ++k)
        e.cells[k] = fields[k - 1];
    return e;
}

// Each test gets its own temporary folder, removed in TearDown, holding the list file under
// kListFileName.
class ListFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>("list");
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }
    fs::path file() const { return dir_ / kListFileName; }

    // Writes the bytes over the list file and loads them into loaded_, returning that table;
    // loaded_ is never cleared, so each test calls this at most once.
    const MemoryWatchTable& load(const Bytes& bytes) {
        std::ofstream(file(), std::ios::binary) << bytes;
        NoEventPump events;
        load_list_file(loaded_, file(), events);
        return loaded_;
    }

    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
    MemoryWatchTable loaded_;
};

// Saving two rows must give exactly the two records one after the other, both from list_file_bytes
// and on disk; the number set in column 0 must not appear.
TEST_F(ListFileTest, SavesTheExactGrammar) {
    MemoryWatchTable table;
    table.append_rows({entry_of(fields13("a")), entry_of(fields13("b"))});
    table.set_cell(0, kColNumber, "99");  // column 0 is never saved
    const Bytes expected = record(fields13("a")) + record(fields13("b"));
    EXPECT_EQ(list_file_bytes(table), expected);
    ASSERT_TRUE(save_list_file(table, file()));
    Bytes on_disk;
    ASSERT_TRUE(read_file(file(), on_disk));
    EXPECT_EQ(on_disk, expected);
}

// An empty table saves as a zero-byte file, and an empty file loads no rows.
TEST_F(ListFileTest, EmptyTableIsAZeroByteFileAndLoadsNothing) {
    MemoryWatchTable empty;
    ASSERT_TRUE(save_list_file(empty, file()));
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_EQ(load("").row_count(), 0);
}

// A row of thirteen empty cells still makes a record because each field carries its prefix;
// loading must rebuild column 0 as 1 and 2 and set each row image to 0.
TEST_F(ListFileTest, RoundTripKeepsCellsAndNumbersRowsFromOne) {
    MemoryWatchTable table;
    std::vector<Text> chinese = fields13(gbk("商品"));
    // A cell of GBK text with a comma must come back byte for byte.
    chinese[11] = gbk("优惠券不存在,或领光");
    table.append_rows({entry_of(std::vector<Text>(13)), entry_of(chinese)});
    ASSERT_TRUE(save_list_file(table, file()));

    MemoryWatchTable loaded;
    NoEventPump events;
    load_list_file(loaded, file(), events);
    ASSERT_EQ(loaded.row_count(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(loaded.get_cell(row, kColNumber), std::to_string(row + 1));
        EXPECT_EQ(loaded.row_image(row), 0);
        for (int c = 1; c <= 13; ++c) {
            EXPECT_EQ(loaded.get_cell(row, c), table.get_cell(row, c)) << row << "," << c;
        }
    }
}

// Records are: a, kept as row number 1; twelve fields, skipped; fourteen fields, kept as 3; and
// one field, skipped. The row number is the record's position in the file, not its position among
// the rows kept.
TEST_F(ListFileTest, MalformedRecordsAreSkippedAndLeaveGapsInTheNumbers) {
    std::vector<Text> twelve = fields13("x");
    twelve.pop_back();
    std::vector<Text> fourteen = fields13("c");
    fourteen.push_back("extra");
    const MemoryWatchTable& t =
        load(record(fields13("a")) + record(twelve) + record(fourteen) + record({"lonely"}));
    ASSERT_EQ(t.row_count(), 2);
    EXPECT_EQ(t.get_cell(0, kColNumber), "1");
    EXPECT_EQ(t.get_cell(0, 13), "a13");
    EXPECT_EQ(t.get_cell(1, kColNumber), "3");
    EXPECT_EQ(t.get_cell(1, 13), "c13");  // the 14th field is ignored
}

// A final record ended by the end of the file, rather than by the record marker, still gives a
// full row.
TEST_F(ListFileTest, LastRecordWithoutTerminatorStillLoads) {
    const MemoryWatchTable& t = load(record(fields13("a")) + record(fields13("b"), false));
    ASSERT_EQ(t.row_count(), 2);
    EXPECT_EQ(t.get_cell(1, 1), "b1");
}

// The field becomes "{Vek}a{Vek}b{vEK}c"; the loader drops every prefix it finds, whatever the
// letter case, leaving "abc".
TEST_F(ListFileTest, PrefixInsideACellIsLostInAnyLetterCase) {
    std::vector<Text> f = fields13("v");
    f[1] = "a{Vek}b{vEK}c";
    const MemoryWatchTable& t = load(record(f));
    ASSERT_EQ(t.row_count(), 1);
    EXPECT_EQ(t.get_cell(0, 2), "abc");
}

// Nothing after a zero byte is taken, so the second record never becomes a row.
TEST_F(ListFileTest, ZeroByteEndsTheFile) {
    const MemoryWatchTable& t =
        load(record(fields13("a")) + Bytes(1, '\0') + record(fields13("b")));
    ASSERT_EQ(t.row_count(), 1);
    EXPECT_EQ(t.get_cell(0, 1), "a1");
}

// The junk makes record 1 with three fields, which is skipped. The forty-field record is record 2
// and keeps only its first 13 fields. The "z" record is record 3, and the trailing lead byte forms
// a one-field last record, also skipped.
TEST_F(ListFileTest, JunkNeverCrashesAndKeepsWellFormedRecords) {
    // Junk bytes, a lone lead byte at the very end, a record of 40 fields.
    std::vector<Text> forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back("f" + std::to_string(i));
    Bytes junk = "\xff\x80\x01garbage{Vek}" + sep() + sep() + term();
    const MemoryWatchTable& t = load(junk + record(forty) + record(fields13("z")) + "\xD4");
    ASSERT_EQ(t.row_count(), 2);
    EXPECT_EQ(t.get_cell(0, 1), "f0");
    EXPECT_EQ(t.get_cell(0, 13), "f12");
    EXPECT_EQ(t.get_cell(1, kColNumber), "3");
}

// A missing file is reported as absent and still counts as whole, since nothing in it was lost.
TEST_F(ListFileTest, MissingFileAddsNothing) {
    MemoryWatchTable table;
    NoEventPump events;
    const ListFileLoad load = load_list_file(table, dir_ / "absent.db", events);
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(load.state, FileState::absent);
    EXPECT_TRUE(load.whole());
}

// What a load could not take: anything a save of the loaded rows would not write back.
struct LoadCase {
    const char* name;
    std::function<Bytes()> content;
    std::function<void(test::FileFaults&)> faults;  // may be empty
    FileState state;
    int rows;
    // Records with fewer than 13 fields, an empty one included.
    int skipped;
    // Records kept but not written back byte for byte: extra fields, or a prefix that is missing,
    // in another case or inside a cell.
    int altered;
    // Offset of the first zero byte, or -1 when the content has none.
    int64_t zero_at;
    // Step at which the load failed, FileStep::none when it did not.
    FileStep failure;
};

class ListFileLoadTest : public ListFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ListFileLoadTest, ReportsWhatItCouldNotTake) {
    const LoadCase& c = GetParam();
    const Bytes content = c.content();
    // The content is written before the faults are set up, so only the load meets them.
    std::ofstream(file(), std::ios::binary) << content;
    test::FileFaults faults;
    // The FileFaults object stays alive through the load, so the faults configured on it apply to
    // that load.
    if (c.faults) c.faults(faults);
    NoEventPump events;
    const ListFileLoad load = load_list_file(loaded_, file(), events);
    EXPECT_EQ(load.state, c.state);
    EXPECT_EQ(load.rows, c.rows);
    EXPECT_EQ(loaded_.row_count(), c.rows);
    EXPECT_EQ(load.records_skipped, c.skipped);
    EXPECT_EQ(load.records_altered, c.altered);
    EXPECT_EQ(load.zero_byte_at, c.zero_at);
    EXPECT_EQ(load.failure.step, c.failure);
    // A file that cannot be opened reports size 0; otherwise the full file size is reported, even
    // when reading stopped early.
    EXPECT_EQ(load.size, c.failure == FileStep::open ? 0u : content.size());
    EXPECT_EQ(load.file, file());
    if (c.zero_at >= 0) {
        // The count includes the zero byte itself: in the ZeroByte case 425 bytes minus offset 212
        // gives 213.
        EXPECT_EQ(load.bytes_after_zero, content.size() - c.zero_at);
    }
    // A load is whole only when nothing was skipped, altered or cut off at a zero and the file
    // could be read; an absent file still qualifies.
    const bool whole =
        c.skipped == 0 && c.altered == 0 && c.zero_at < 0 && c.state != FileState::unreadable;
    EXPECT_EQ(load.whole(), whole);
    // A whole load saves back to the very same bytes (with the last record terminated).
    if (whole && c.state == FileState::read) {
        // The loaded table saved again must begin with the original content. Comparing only that
        // prefix allows for the terminator a resave adds to an unterminated last record.
        const Bytes again = list_file_bytes(loaded_);
        EXPECT_EQ(again.substr(0, content.size()), content);
    }
}

// Returns a copy of fields with one entry replaced, for building single-field variants inline.
std::vector<Text> with(std::vector<Text> fields, size_t index, const Text& value) {
    fields[index] = value;
    return fields;
}

// With two-byte GBK characters each marker is 9 bytes and each fields13 record is 212 bytes.
// ReadErrorPartWay's 300-byte limit therefore ends the read inside the second record, which is
// skipped as short. ZeroByte's zero sits at offset 212.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileLoadTest,
    ::testing::Values(
        LoadCase{"Whole",
                 [] { return record(fields13("a")) + record(fields13("b")); },
                 {},
                 FileState::read,
                 2,
                 0,
                 0,
                 -1,
                 FileStep::none},
        LoadCase{"Empty", [] { return Bytes(); }, {}, FileState::read, 0, 0, 0, -1, FileStep::none},
        LoadCase{"LastRecordUnterminated",
                 [] { return record(fields13("a")) + record(fields13("b"), false); },
                 {},
                 FileState::read,
                 2,
                 0,
                 0,
                 -1,
                 FileStep::none},
        LoadCase{"ShortRecordSkipped",
                 [] {
                     std::vector<Text> twelve = fields13("x");
                     twelve.pop_back();
                     return record(fields13("a")) + record(twelve) + record(fields13("b"));
                 },
                 {},
                 FileState::read,
                 2,
                 1,
                 0,
                 -1,
                 FileStep::none},
        LoadCase{"EmptyRecordSkipped",
                 [] { return record(fields13("a")) + term() + record(fields13("b")); },
                 {},
                 FileState::read,
                 2,
                 1,
                 0,
                 -1,
                 FileStep::none},
        LoadCase{"FourteenthFieldDropped",
                 [] {
                     std::vector<Text> f = fields13("a");
                     f.push_back("extra");
                     return record(f);
                 },
                 {},
                 FileState::read,
                 1,
                 0,
                 1,
                 -1,
                 FileStep::none},
        LoadCase{"PrefixInsideACell",
                 [] { return record(with(fields13("a"), 4, "x{Vek}y")); },
                 {},
                 FileState::read,
                 1,
                 0,
                 1,
                 -1,
                 FileStep::none},
        LoadCase{"PrefixInAnotherCase",
                 [] {
                     Bytes r = record(fields13("a"));
                     // Swaps the first field's prefix for an upper-case one, so the record loads
                     // but counts as altered.
                     r.replace(0, 5, "{VEK}");
                     return r;
                 },
                 {},
                 FileState::read,
                 1,
                 0,
                 1,
                 -1,
                 FileStep::none},
        LoadCase{"FieldWithoutPrefix",
                 [] {
                     Bytes r = record(fields13("a"));
                     // Removes the first field's five-byte prefix, so the field is taken without
                     // it and the record counts as altered.
                     r.erase(0, 5);
                     return r;
                 },
                 {},
                 FileState::read,
                 1,
                 0,
                 1,
                 -1,
                 FileStep::none},
        LoadCase{"ZeroByte",
                 [] { return record(fields13("a")) + Bytes(1, '\0') + record(fields13("b")); },
                 {},
                 FileState::read,
                 1,
                 0,
                 0,
                 static_cast<int64_t>(record(fields13("a")).size()),
                 FileStep::none},
        LoadCase{"ReadErrorPartWay", [] { return record(fields13("a")) + record(fields13("b")); },
                 // part-way through the second record
                 [](test::FileFaults& f) { f.read_error_after = 300; }, FileState::unreadable, 1, 1,
                 0, -1, FileStep::read},
        LoadCase{"CannotBeOpened", [] { return record(fields13("a")); },
                 [](test::FileFaults& f) { f.fail_always("open", EACCES, kListFileName); },
                 FileState::unreadable, 0, 0, 0, -1, FileStep::open}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder at the list file's path fails at the not_a_file step, so the load is unreadable and not
// whole.
TEST_F(ListFileTest, AFolderInItsPlaceIsUnreadable) {
    fs::create_directories(file());
    NoEventPump events;
    const ListFileLoad load = load_list_file(loaded_, file(), events);
    EXPECT_EQ(load.state, FileState::unreadable);
    EXPECT_EQ(load.failure.step, FileStep::not_a_file);
    EXPECT_FALSE(load.whole());
}

// A save that cannot complete leaves the old file whole and no temporary file behind, and says
// which step failed and why. Each cause is real or injected below the file layer, so none
// depends on permissions that root would ignore.
struct FailedSaveCase {
    const char* name;
    // Runs one save with its cause in place and returns what save_list_file reported.
    std::function<FileResult(const MemoryWatchTable&, const fs::path&)> save;
    FileStep step;
    // The errno value the result must carry.
    int error_number;
};

class FailedSaveTest : public ListFileTest, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSaveTest, LeavesTheOldFileWholeAndSaysWhy) {
    const FailedSaveCase& c = GetParam();
    MemoryWatchTable table;
    table.append_rows({entry_of(fields13("old"))});
    // Saves a one-row file first; its bytes are the baseline that the failed save must not
    // disturb.
    ASSERT_TRUE(save_list_file(table, file()));
    Bytes before;
    ASSERT_TRUE(read_file(file(), before));

    // 2000 extra rows make the new content far larger than the 4096-byte file-size limit below, so
    // that case fails part-way through writing.
    std::vector<WatchEntry> many(2000, entry_of(fields13("new")));
    table.append_rows(many);
    const FileResult result = c.save(table, file());
    EXPECT_FALSE(result);
    EXPECT_EQ(result.step, c.step);
    EXPECT_EQ(result.error_number, c.error_number);
    EXPECT_EQ(result.file, file());

    Bytes after;
    ASSERT_TRUE(read_file(file(), after));
    EXPECT_EQ(after, before);
    int files = 0;
    // Counts every entry in the folder; only the list file may remain.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    // The next save, the cause gone, goes through.
    EXPECT_TRUE(save_list_file(table, file()));
}

// Makes every call of the named kind fail with error_number. The FileFaults object lives only for
// this save, so the fixture's later save runs without the injected fault.
FileResult save_injected(const MemoryWatchTable& table, const fs::path& file,
                         const std::string& call, int error_number) {
    test::FileFaults faults;
    faults.fail_always(call, error_number);
    return save_list_file(table, file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaveTest,
    ::testing::Values(FailedSaveCase{"TheDiskRefusesTheBytes",
                                     [](const MemoryWatchTable& table, const fs::path& file) {
                                         // A file-size limit makes the write fail part-way, as a
                                         // full disk would, for root too.
                                         struct rlimit old_limit {};
                                         // Keeps the current limit so it can be restored after the
                                         // save.
                                         getrlimit(RLIMIT_FSIZE, &old_limit);
                                         struct rlimit small = old_limit;
                                         small.rlim_cur = 4096;
                                         // With SIGXFSZ ignored, a write past the soft limit fails
                                         // with EFBIG instead of ending the process.
                                         auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
                                         setrlimit(RLIMIT_FSIZE, &small);
                                         const FileResult result = save_list_file(table, file);
                                         // Limit and handler are put back before returning, so the
                                         // fixture's next save and later tests run unrestricted.
                                         setrlimit(RLIMIT_FSIZE, &old_limit);
                                         std::signal(SIGXFSZ, old_handler);
                                         return result;
                                     },
                                     FileStep::write, EFBIG},
                      FailedSaveCase{"TheDiskIsFull",
                                     [](const MemoryWatchTable& t, const fs::path& f) {
                                         return save_injected(t, f, "write", ENOSPC);
                                     },
                                     FileStep::write, ENOSPC},
                      FailedSaveCase{"TheFolderIsReadOnly",
                                     [](const MemoryWatchTable& t, const fs::path& f) {
                                         // A failing open is reported as the create_temporary
                                         // step: the save opens a temporary file, not the list
                                         // file itself.
                                         return save_injected(t, f, "open", EROFS);
                                     },
                                     FileStep::create_temporary, EROFS},
                      FailedSaveCase{"TheFlushFails",
                                     [](const MemoryWatchTable& t, const fs::path& f) {
                                         // A failing fsync is reported as the flush step.
                                         return save_injected(t, f, "fsync", EIO);
                                     },
                                     FileStep::flush, EIO},
                      FailedSaveCase{"TheFileIsHeldOpen",
                                     [](const MemoryWatchTable& t, const fs::path& f) {
                                         // A failing rename is reported as the replace step, where
                                         // the temporary file takes the list file's place.
                                         return save_injected(t, f, "rename", EBUSY);
                                     },
                                     FileStep::replace, EBUSY}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The cuts the loader makes in place must equal cutting with text_split: a reference over
// random mixes of markers, GBK characters, lone lead bytes and junk.
TEST(ParseListFile, CutsExactlyAsSplittingTheTextWould) {
    // Reference loader: it splits into records on the record marker and skips any record with
    // fewer than 13 fields. Kept rows are numbered by record position from 1, and the prefix is
    // stripped from their first 13 fields.
    const auto reference = [](const Text& text) {
        std::vector<WatchEntry> out;
        const TextList records = text_split(text, gbk("=QXT分割="));
        for (size_t i = 0; i < records.size(); ++i) {
            const TextList fields = text_split(records[i], gbk("-QXT分割-"));
            if (fields.size() < 13) continue;
            WatchEntry& e = out.emplace_back();
            e.cells[0] = std::to_string(i + 1);
            for (int k = 0; k < 13; ++k)
                e.cells[k + 1] = text_replace(fields[k], "{Vek}");
        }
        return out;
    };
    // The pieces mix both markers, prefixes in two cases, a lone brace, a GBK character, a lone
    // lead byte (alone and before "="), and marker letters. Random texts built from them thus cut
    // markers, characters and prefixes at every kind of boundary.
    const Text pieces[] = {gbk("=QXT分割="), gbk("-QXT分割-"), "{Vek}", "{vEK}", "{", "a",
                           gbk("分"),        "\x81",           "\x81=", "=",     "-", "Q"};
    // A fixed seed builds the same 3000 texts, each of 0 to 79 pieces, on every run.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        Text text;
        const int n = static_cast<int>((seed = seed * 1103515245 + 12345) % 80);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245 + 12345;
            text += pieces[(seed >> 8) % std::size(pieces)];
        }
        // parse_list_file fills the report's counters as it parses.
        ListFileLoad report;
        const auto got = parse_list_file(text, &report);
        const auto want = reference(text);
        ASSERT_EQ(got.size(), want.size()) << round;
        for (size_t r = 0; r < got.size(); ++r)
            ASSERT_EQ(got[r].cells, want[r].cells) << round;
        // Skipped: fewer than 13 fields. Altered: kept, but not written back as it was.
        int skipped = 0, altered = 0;
        // Counts by the same splitting. A record is skipped if it has fewer than 13 fields. It is
        // altered if kept but it has more than 13 fields, or some field is not exactly the prefix
        // followed by its stripped content.
        for (const Text& r : text_split(text, gbk("=QXT分割="))) {
            const TextList fields = text_split(r, gbk("-QXT分割-"));
            if (fields.size() < 13) {
                ++skipped;
                continue;
            }
            bool same = fields.size() == 13;
            for (const Text& f : fields)
                same = same && f == "{Vek}" + text_replace(f, "{Vek}");
            altered += !same;
        }
        ASSERT_EQ(report.records_skipped, skipped) << round;
        ASSERT_EQ(report.records_altered, altered) << round;
    }
}

// The loader cuts the file as it arrives: whatever sizes the reads come in, it loads the rows
// and counts the records that cutting the whole text gives.
TEST(LoadListFile, ReadsInAnySizeOfPieceCutLikeTheWholeText) {
    test::TempDir temp("pieces");
    const fs::path file = temp.path() / kListFileName;
    // The last piece puts a prefix right after a record marker.
    const Text pieces[] = {
        gbk("=QXT分割="),          gbk("-QXT分割-"), "{Vek}", gbk("分"), "\x81", "=", "-", "a",
        gbk("=QXT分割=") + "{Vek}"};
    // A fixed seed keeps the 200 rounds the same on every run.
    uint32_t seed = 777;
    const auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (int round = 0; round < 200; ++round) {
        Text text;
        for (int i = 0, n = static_cast<int>(next() % 300); i < n; ++i)
            text += pieces[next() % std::size(pieces)];
        // Whole records too, so rows come out.
        for (int i = 0, n = static_cast<int>(next() % 4); i < n; ++i)
            text.insert(next() % (text.size() + 1), record(fields13("r" + std::to_string(i))));
        // Truncating reuses one file for every round.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        ListFileLoad whole;
        // Parsing the whole text in one piece gives the expected rows and counts for every read
        // size.
        const auto want = parse_list_file(text, &whole);
        // Reads are capped from 1 byte up, so markers, GBK characters and prefixes are split
        // across reads.
        for (const size_t largest : {1, 2, 3, 7, 10, 64}) {
            test::FileFaults faults;
            faults.largest_read = largest;
            MemoryWatchTable table;
            NoEventPump events;
            const ListFileLoad load = load_list_file(table, file, events);
            ASSERT_EQ(table.row_count(), static_cast<int>(want.size())) << round << "/" << largest;
            for (int r = 0; r < table.row_count(); ++r) {
                for (int c = 0; c <= 13; ++c)
                    ASSERT_EQ(table.get_cell(r, c), want[r].cells[c]) << round << "/" << largest;
            }
            ASSERT_EQ(load.records_skipped, whole.records_skipped) << round << "/" << largest;
            ASSERT_EQ(load.records_altered, whole.records_altered) << round << "/" << largest;
        }
    }
}

}  // namespace
}  // namespace korvane
