#include "watchlist/list_file.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "text/code_page.h"
#include "text/text_chars.h"

namespace korvane {
namespace {

const Text& field_prefix() {
    return gbk("{Vek}");
}
const Text& field_separator() {
    return gbk("-QXT分割-");
}
const Text& record_terminator() {
    return gbk("=QXT分割=");
}

constexpr int kFieldsPerRecord = kLastSavedColumn - kFirstSavedColumn + 1;
// Rows appended between two chances for the window to run its events: small enough to keep
// the window responsive, large enough that a 100,000-row file loads in one go.
constexpr size_t kRowsPerBatch = 5000;
// Bytes read at a time.
constexpr size_t kPieceSize = 1 << 20;

// Every occurrence of the prefix removed, in any letter case. A field written by the program
// holds the prefix once, at its start: that common case needs no new string.
Text without_prefix(std::string_view field, const Text& prefix) {
    if (field.substr(0, prefix.size()) == prefix &&
        field.find('{', prefix.size()) == std::string_view::npos) {
        return Text(field.substr(prefix.size()));
    }
    return text_replace(Text(field), prefix);
}

// Cuts list file text into records and rows as splitting the whole text by the terminator and
// each record by the separator would, fed piece by piece: it holds the bytes from the start of
// the record it is in, never the whole text.
class ListFileParser {
  public:
    explicit ListFileParser(ListFileLoad* report)
        : report_(report),
          prefix_(field_prefix()),
          separator_(field_separator()),
          terminator_(record_terminator()) {}

    // Takes the next bytes of the file; false once a zero byte has ended the text.
    bool feed(std::string_view bytes) {
        if (ended_) return false;
        const size_t zero = bytes.find('\0');
        if (zero != std::string_view::npos) {
            if (report_) report_->zero_byte_at = static_cast<int64_t>(fed_ + zero);
            bytes = bytes.substr(0, zero);
            ended_ = true;
        }
        fed_ += bytes.size();
        pending_.append(bytes);
        cut_records();
        return !ended_;
    }

    // The last record, when the text does not end with a terminator.
    void finish() {
        if (!pending_.empty()) parse_record(pending_);
        Text().swap(pending_);
    }

    // Reading stopped part-way: the record in progress may be cut short, so it is not loaded.
    void abandon() {
        if (!pending_.empty() && report_) ++report_->records_skipped;
        Text().swap(pending_);
    }

    std::vector<WatchEntry>& rows() { return rows_; }

  private:
    void cut_records() {
        const Text& terminator = terminator_;
        size_t start = 0;
        for (;;) {
            // `search_from_` is a character start, as a search of the whole text would step.
            const int hit = text_find(pending_, terminator, static_cast<int>(search_from_) + 1);
            if (hit == -1) break;
            const size_t at = static_cast<size_t>(hit) - 1;
            parse_record(std::string_view(pending_).substr(start, at - start));
            start = at + terminator.size();
            search_from_ = start;
        }
        // No terminator starts before the first character that the next bytes could complete
        // one from: resume there, so a long record is not searched again from its start.
        size_t resume = search_from_;
        while (resume + terminator.size() <= pending_.size()) {
            resume += text_chars::char_size(pending_, resume);
        }
        pending_.erase(0, start);
        search_from_ = resume - start;
    }

    // Appends the record's row when it has at least 13 fields.
    void parse_record(std::string_view bytes) {
        ++number_;
        const Text record(bytes);
        const Text& separator = separator_;
        std::array<std::pair<size_t, size_t>, kFieldsPerRecord> fields;  // start, length
        int count = 0;
        int pos = 1;
        bool more_fields = false;
        const int length = text_length(record);
        while (count < kFieldsPerRecord && pos <= length) {
            const int hit = text_find(record, separator, pos);
            const int end = hit == -1 ? length + 1 : hit;
            fields[count++] = {static_cast<size_t>(pos - 1), static_cast<size_t>(end - pos)};
            if (hit == -1) break;
            pos = hit + text_length(separator);
            more_fields = count == kFieldsPerRecord;
        }
        if (count < kFieldsPerRecord) {
            if (report_) ++report_->records_skipped;
            return;
        }
        WatchEntry& entry = rows_.emplace_back();
        entry.cells[kColNumber] = text_from_int(number_);
        bool altered = more_fields;
        for (int k = 0; k < kFieldsPerRecord; ++k) {
            const std::string_view field =
                std::string_view(record).substr(fields[k].first, fields[k].second);
            Text& cell = entry.cells[kFirstSavedColumn + k];
            cell = without_prefix(field, prefix_);
            // Written back as prefix + cell: the same bytes only when the field was exactly that.
            altered = altered || field.size() != prefix_.size() + cell.size() ||
                      field.substr(0, prefix_.size()) != prefix_;
        }
        if (altered && report_) ++report_->records_altered;
    }

    ListFileLoad* report_;
    // The markers, looked up once.
    const Text& prefix_;
    const Text& separator_;
    const Text& terminator_;
    Text pending_;            // bytes from the start of the current record on
    size_t search_from_ = 0;  // where in pending_ the terminator search resumes
    uint64_t fed_ = 0;        // bytes taken before any zero byte
    bool ended_ = false;
    int32_t number_ = 0;  // records cut so far
    std::vector<WatchEntry> rows_;
};

}  // namespace

Bytes list_file_bytes(const WatchTable& table) {
    // Sized first, so a large table is written into one allocation.
    size_t size = 0;
    table.visit_rows([&size](const WatchTable::CellViews& cells) {
        size += record_terminator().size() + (kFieldsPerRecord - 1) * field_separator().size() +
                kFieldsPerRecord * field_prefix().size();
        for (int column = kFirstSavedColumn; column <= kLastSavedColumn; ++column) {
            size += cells[column].size();
        }
    });
    Bytes out;
    out.reserve(size);
    table.visit_rows([&out](const WatchTable::CellViews& cells) {
        for (int column = kFirstSavedColumn; column <= kLastSavedColumn; ++column) {
            if (column != kFirstSavedColumn) out += field_separator();
            out += field_prefix();
            out += cells[column];
        }
        out += record_terminator();
    });
    return out;
}

std::vector<WatchEntry> parse_list_file(const Text& text, ListFileLoad* report) {
    ListFileParser parser(report);
    const std::string_view all(text);
    for (size_t at = 0; at < all.size(); at += kPieceSize) {
        if (!parser.feed(all.substr(at, kPieceSize))) break;
    }
    parser.finish();
    return std::move(parser.rows());
}

FileResult save_list_file(const WatchTable& table, const std::filesystem::path& file) {
    return write_file_atomically(file, list_file_bytes(table));
}

ListFileLoad load_list_file(WatchTable& table, const std::filesystem::path& file,
                            EventPump& events) {
    ListFileLoad report;
    report.file = file;
    ListFileParser parser(&report);
    const auto append = [&](size_t at_least) {
        std::vector<WatchEntry>& rows = parser.rows();
        if (rows.empty() || rows.size() < at_least) return;
        report.rows += static_cast<int>(rows.size());
        table.append_rows(std::move(rows));
        rows = {};
        rows.reserve(kRowsPerBatch);
        events.process_pending_events();
    };
    const FileRead read = read_file_in_pieces(file, kPieceSize, [&](std::string_view piece) {
        const bool more = parser.feed(piece);
        append(kRowsPerBatch);
        return more;
    });
    if (read.state == FileState::unreadable) {
        parser.abandon();
    } else {
        parser.finish();
    }
    append(1);
    report.state = read.state;
    report.failure = read.failure;
    report.size = read.size;
    report.taken = read.taken;
    if (report.zero_byte_at >= 0) {
        report.bytes_after_zero =
            read.size - std::min(read.size, static_cast<uint64_t>(report.zero_byte_at));
    }
    return report;
}

}  // namespace korvane
