// CSV field quoting and record ends.
#include "text/csv.h"

namespace korvane {
namespace {

// An optional sign, digits, and optionally a point and more digits.
bool plain_number(std::string_view text) {
    // Skips one leading sign. `i` is shared with the digits lambda, which moves it past a run of
    // ASCII digits and reports whether it took at least one.
    size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits()) return false;
    // A point needs digits on both sides, so "-.5" is not a plain number and is marked as text.
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

bool runs_as_formula(std::string_view field) {
    if (field.empty() || std::string_view("=+-@\t\r").find(field[0]) == std::string_view::npos) {
        return false;
    }
    return !plain_number(field);
}

}  // namespace

void csv_append_field(std::string& out, std::string_view field) {
    const bool mark = runs_as_formula(field);
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (mark) out += '\'';
        out.append(field);
        return;
    }
    out += '"';
    // Inside quotes the apostrophe follows the opening quote, so "=a,b" is written as "'=a,b".
    if (mark) out += '\'';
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
    if (!first_) out_ += ',';
    first_ = false;
    csv_append_field(out_, text);
    return *this;
}

void CsvRecord::end() {
    // Resetting first_ lets the same object write the next record with no leading comma.
    out_ += "\r\n";
    first_ = true;
}

}  // namespace korvane
