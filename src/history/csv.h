// CSV encoding (RFC 4180): a field holding a comma, a quote, CR or LF is quoted with its
// quotes doubled; records end in CRLF. Files start with a UTF-8 byte-order mark, which
// spreadsheet programs need to read the text as UTF-8.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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
