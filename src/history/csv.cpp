// CSV field quoting and record ends.
#include "history/csv.h"

namespace korvane {

void csv_append_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    // Example: a"b becomes "a""b", and a,b becomes "a,b".
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csv_append_record(std::string& out, std::initializer_list<std::string_view> fields) {
    CsvRecord record(out);
    for (const std::string_view f : fields)
        record.field(f);
    record.end();
}

CsvRecord& CsvRecord::field(std::string_view text) {
    // A comma goes before every field but the first, so a record with no fields is just CRLF.
    if (!first_) out_ += ',';
    first_ = false;
    csv_append_field(out_, text);
    return *this;
}

void CsvRecord::end() {
    out_ += "\r\n";
    // Resetting first_ lets the same CsvRecord start another record without a leading comma.
    first_ = true;
}

}  // namespace korvane
