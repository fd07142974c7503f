// Owning wrappers of a SQLite connection and a prepared statement, failing by value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

class SqliteDb {
  public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // `flags` as for sqlite3_open_v2; the connection is used by one thread at a time.
    bool open(const std::filesystem::path& file, int flags);
    void close();
    bool is_open() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

    // Runs one or more statements that return no rows (or whose rows are not needed).
    bool exec(const char* sql);
    // SQLite's message for the last failure on this connection ("file is not a database").
    std::string error() const;

  private:
    sqlite3* db_ = nullptr;
    std::string open_error_;
};

class SqliteStatement {
  public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool prepare(const SqliteDb& db, const char* sql);
    void finalize();
    bool is_prepared() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1. Texts are copied by SQLite.
    bool bind(int index, std::string_view text);
    bool bind(int index, int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();

    // Columns are numbered from 0; the text lasts until the next step or reset.
    std::string_view column_text(int column) const;
    int64_t column_int(int column) const;
    bool column_is_null(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace korvane
