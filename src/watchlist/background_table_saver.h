// A table saver for the window: the caller's thread only takes the table's bytes (one quick
// pass over the rows); writing, flushing and renaming happen on a thread of its own, so
// neither the window nor the monitor ever waits on the disk. Requests keep their order and
// only the newest one still pending is carried out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "watchlist/list_file_store.h"
#include "watchlist/table_saver.h"

namespace korvane {

// Writes through the list file store, so its copy of a partly loaded file, its failure
// streaks and its observer (which runs on the saver's thread) all apply.
class BackgroundTableSaver final : public TableSaver {
  public:
    explicit BackgroundTableSaver(ListFileStore& store);
    // Carries out what is pending, then stops.
    ~BackgroundTableSaver() override;
    BackgroundTableSaver(const BackgroundTableSaver&) = delete;
    BackgroundTableSaver& operator=(const BackgroundTableSaver&) = delete;

    void save(const WatchTable& table) override;
    void remove() override;
    // Waits until every request made so far has been carried out, at most `limit`; true when
    // it was. A write still running after the limit goes on (the old file stays whole until
    // its rename).
    bool flush(std::chrono::milliseconds limit);
    const std::filesystem::path& file() const { return store_.file(); }

  private:
    void request(std::optional<Bytes> bytes);
    void run();

    ListFileStore& store_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The newest request not yet taken: bytes to write, or nullopt to remove the file.
    std::optional<std::optional<Bytes>> pending_;
    uint64_t requested_ = 0;  // requests made
    uint64_t done_ = 0;       // requests carried out or superseded
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korvane
