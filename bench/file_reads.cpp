// Memory and time of reading the data files: a huge settings file, a settings file at the
// size limit, and a 100,000-row list file loaded into a table. Each case runs in a child
// process of its own, so its peak resident size (VmHWM) is its own.
// Goals: the settings reader never holds more than a few times the 1 MiB limit whatever the
// file's size; the list file loads holding the table plus one piece, not copies of the file.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"
#include "watchlist/memory_watch_table.h"

using namespace korvane;
namespace fs = std::filesystem;

namespace {

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Runs `work` in a child; prints its time, how far its peak resident size rose above the size
// at the start of the case, and how far above the size at its end (what the case held only
// while it ran: copies of the file, buffers).
void measure(const char* name, const std::function<std::string()>& work) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const long start_kb = status_kb("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        const std::string outcome = work();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        const long end_kb = status_kb("VmRSS:");
        const long peak_kb = status_kb("VmHWM:");
        std::printf("%-42s %7.1f ms   peak +%6.1f MB, %6.1f MB above the end   %s\n", name, ms,
                    (peak_kb - start_kb) / 1024.0, (peak_kb - end_kb) / 1024.0, outcome.c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

WatchEntry sample_row(int i) {
    WatchEntry e;
    e.cells[1] = std::to_string(100000 + i);
    e.cells[2] = gbk("夏季新款纯棉短袖T恤男士宽松百搭") + std::to_string(i);
    e.cells[3] = std::to_string(520000000000LL + i);
    e.cells[4] = "1234";
    e.cells[5] = "1300";
    e.cells[6] = "66";
    e.cells[7] =
        "http://shop.m.taobao.com/shop/coupon.htm?activityId=" + std::to_string(900000 + i) +
        "&sellerId=" + std::to_string(2000000 + i);
    e.cells[8] = "10000";
    e.cells[9] = "2400";
    e.cells[10] = "2500";
    e.cells[11] = "66";
    e.cells[12] = gbk("状态正常");
    e.cells[13] = gbk("2026年12月11日14时5分");
    return e;
}

// A table that only keeps the rows it is given, in blocks that never move, so the figures
// are the loader's own and not a growing array's.
class KeepingTable final : public WatchTable {
  public:
    int row_count() const override { return static_cast<int>(rows_.size()); }
    int insert_row(int) override {
        rows_.emplace_back();
        return row_count() - 1;
    }
    void set_cell(int row, int column, const Text& text) override {
        rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = text;
    }
    Text get_cell(int row, int column) const override {
        return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
    }
    void set_row_image(int, int) override {}
    void delete_row(int) override {}
    void delete_all_rows() override { rows_.clear(); }
    int current_selection() const override { return -1; }
    void append_rows(std::vector<WatchEntry> rows) override {
        for (WatchEntry& e : rows)
            rows_.push_back(std::move(e));
    }

  private:
    std::deque<WatchEntry> rows_;
};

const char* state_name(FileState s) {
    return s == FileState::read ? "read" : s == FileState::absent ? "absent" : "unreadable";
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("km-bench-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // A settings file of 100 MB of empty lines after the key: each line is a line to index.
    {
        std::ofstream out(settings_file_path(dir), std::ios::binary);
        out << gbk("[软件设置]\r\n间隔=5\r\n");
        const std::string block(1 << 20, '\n');
        for (int i = 0; i < 100; ++i)
            out << block;
    }
    measure("settings file of 100 MB", [&] {
        const IntervalSetting s = read_interval_setting(dir);
        return std::string(state_name(s.state)) + ", interval \"" + s.value + "\"";
    });
    // The largest file still read, with the most lines that size can hold.
    {
        std::ofstream out(settings_file_path(dir), std::ios::binary | std::ios::trunc);
        const Bytes head = gbk("[软件设置]\r\n间隔=5\r\n");
        out << head << std::string(kProfileFileLimit - head.size(), '\n');
    }
    measure("settings file of 1 MiB (1,048,550 lines)", [&] {
        const IntervalSetting s = read_interval_setting(dir);
        return std::string(state_name(s.state)) + ", interval \"" + s.value + "\"";
    });

    const fs::path list = dir / kListFileName;
    {
        MemoryWatchTable source;
        std::vector<WatchEntry> rows;
        for (int i = 0; i < 100000; ++i)
            rows.push_back(sample_row(i));
        source.append_rows(std::move(rows));
        save_list_file(source, list);
    }
    const double list_mb = static_cast<double>(fs::file_size(list)) / (1024.0 * 1024.0);
    measure("list file of 100,000 rows into a table", [&] {
        // The table outlives the case, so the end size holds it.
        static KeepingTable table;
        NoEventPump events;
        load_list_file(table, list, events);
        char note[64];
        std::snprintf(note, sizeof note, "%d rows from %.1f MB", table.row_count(), list_mb);
        return std::string(note);
    });
    fs::remove_all(dir);
    return 0;
}
