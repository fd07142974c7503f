// Where the watch table goes when it changes: the list file, rewritten whole or removed.
// Commands and adds ask a saver; whether it writes at once or on a thread of its own is the
// saver's business.
#pragma once

#include <filesystem>

#include "watchlist/watch_table.h"

namespace korvane {

class TableSaver {
  public:
    virtual ~TableSaver() = default;
    // The table's current rows become the file.
    virtual void save(const WatchTable& table) = 0;
    // The table was cleared: the file goes.
    virtual void remove() = 0;
};

// Writes at once on the calling thread: for tools, tests and the command line.
class FileTableSaver final : public TableSaver {
  public:
    explicit FileTableSaver(std::filesystem::path file) : file_(std::move(file)) {}
    void save(const WatchTable& table) override;
    void remove() override;
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace korvane
