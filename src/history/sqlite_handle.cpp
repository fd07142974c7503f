// SQLite connection and statement wrappers.
#include "history/sqlite_handle.h"

namespace korvane {

SqliteDb::~SqliteDb() {
    close();
}

bool SqliteDb::open(const std::filesystem::path& file, int flags) {
    // Any earlier connection is closed first, so a failed open leaves the object closed, with
    // error() returning the saved open message.
    close();
    open_error_.clear();
    // The UTF-8 form of the path is the encoding sqlite3_open_v2 takes for its filename, so
    // non-ASCII paths survive.
    const std::u8string name = file.u8string();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may return a handle even when opening fails; its message is more specific than
        // the code's generic text. The handle must still be closed, and sqlite3_close accepts
        // null.
        open_error_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return false;
    }
    // From here on, step() and the other calls return extended result codes, not only the primary
    // ones.
    sqlite3_extended_result_codes(db, 1);
    db_ = db;
    return true;
}

void SqliteDb::close() {
    if (db_ == nullptr) return;
    // Statements are finalised by their owners first; close_v2 copes if one is left over.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteDb::exec(const char* sql) {
    // A closed connection fails without calling SQLite; any rows the SQL produces are discarded.
    return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SqliteDb::error() const {
    // While open, this is the connection's latest message; once closed, it is the text saved by
    // the last failed open, cleared by each open attempt.
    return db_ ? sqlite3_errmsg(db_) : open_error_;
}

SqliteStatement::~SqliteStatement() {
    finalize();
}

bool SqliteStatement::prepare(const SqliteDb& db, const char* sql) {
    finalize();
    if (!db.is_open()) return false;
    // Any earlier statement is finalised first; on failure SQLite leaves stmt_ null, so
    // is_prepared() reports false.
    return sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
           SQLITE_OK;
}

void SqliteStatement::finalize() {
    // sqlite3_finalize accepts a null statement, so this is harmless when nothing was prepared or
    // it was already finalised.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

bool SqliteStatement::bind(int index, std::string_view text) {
    // A null pointer would bind NULL rather than the empty text.
    const char* data = text.data() ? text.data() : "";
    return sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK;
}

bool SqliteStatement::bind(int index, int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

int SqliteStatement::step() {
    return sqlite3_step(stmt_);
}

void SqliteStatement::reset() {
    // Resetting rewinds the statement for another run, and clearing sets every parameter to NULL,
    // so a value bound for one use cannot carry into the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string_view SqliteStatement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    // The length comes from sqlite3_column_bytes, called after the text, so embedded zero bytes
    // are kept; a NULL column gives an empty view, and column_is_null tells it apart from empty
    // text.
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t SqliteStatement::column_int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::column_is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace korvane
