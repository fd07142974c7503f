// CSV encoding (RFC 4180): a field holding a comma, a quote, CR or LF is quoted with its
// quotes doubled; records end in CRLF. Files start with a UTF-8 byte-order mark, which
// spreadsheet programs need to read the text as UTF-8. Every CSV file here is meant for a
// spreadsheet, so a field that one would run as a formula is written as text (see below).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A field starting with = + - @, a tab or CR is one a spreadsheet program may run as a
// formula (a product title is anyone's text): it gets a leading apostrophe, which makes it
// text. A plain number such as "-5" or "+2.5" cannot be a formula and stays a number.
void csv_append_field(std::string& out, std::string_view field);
// The fields separated by commas, then CRLF.
void csv_append_record(std::string& out, std::initializer_list<std::string_view> fields);

// Appends fields one at a time, putting the separators in.
class CsvRecord {
  public:
    explicit CsvRecord(std::string& out) : out_(out) {}
    CsvRecord& field(std::string_view text);
    // Ends the record with CRLF.
    void end();

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace korvane
