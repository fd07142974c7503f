// Matching rows against the view's search text and state filter.
#include "watchlist/row_filter.h"

#include "watchlist/row_states.h"

namespace korvane {
namespace {

inline unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

inline bool is_lead(unsigned char c) {
    // Any byte from 0x80 up is taken as the lead byte of a two-byte GBK character, and the byte
    // after it is skipped together with it.
    return c >= 0x80;
}

bool state_passes(StateFilter filter, std::string_view state) {
    switch (filter) {
        case StateFilter::all:
            return true;
        case StateFilter::valid:
            return row_state(state) == RowState::valid;
        case StateFilter::gone:
            return row_state(state) == RowState::gone;
        case StateFilter::failed:
            return row_state(state) == RowState::failed;
        case StateFilter::unchecked:
            // Rows that never had a check's result, whatever an old file left in the cell.
            return row_state(state) == RowState::unchecked || row_state(state) == RowState::other;
    }
    return true;
}

// Compares `word` with `text` from `at` (a character start), character by character: ASCII
// letters without case, the two bytes of a GBK character exactly.
bool holds_at(std::string_view text, size_t at, std::string_view word) {
    size_t k = 0;
    while (k < word.size()) {
        // text_holds only calls this where at plus the word's size fits in the text, so each byte
        // read here lies inside it.
        const auto c = static_cast<unsigned char>(text[at + k]);
        if (is_lead(c)) {
            // A lead byte in the text must meet the same two bytes in the word; if the word ends
            // right after a lead byte, the character cannot match.
            if (k + 1 >= word.size() || text[at + k] != word[k] ||
                text[at + k + 1] != word[k + 1]) {
                return false;
            }
            k += 2;
        } else {
            // Only the text byte is lowered, because make_row_filter has already lowered the
            // word's ASCII letters.
            if (lower(c) != static_cast<unsigned char>(word[k])) return false;
            ++k;
        }
    }
    return true;
}

}  // namespace

RowFilter make_row_filter(const Text& query, StateFilter state) {
    RowFilter filter;
    filter.state = state;
    Text word;
    const auto end_word = [&] {
        if (!word.empty()) filter.words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < query.size();) {
        const auto c = static_cast<unsigned char>(query[i]);
        // A lead byte that is the query's last byte fails this test and is kept as a single byte
        // in the current word.
        if (is_lead(c) && i + 1 < query.size()) {
            if (c == 0xA1 && static_cast<unsigned char>(query[i + 1]) == 0xA1) {
                end_word();  // full-width space
            } else {
                word.append(query, i, 2);
            }
            i += 2;
            continue;
        }
        if (c == ' ' || c == '\t') {
            end_word();
        } else {
            // Letters are lowered here once, so text_holds lowers only the cell side.
            word += static_cast<char>(lower(c));
        }
        ++i;
    }
    // Ends the last word; a query of only spaces gives no words, leaving only the state filter in
    // force.
    end_word();
    return filter;
}

bool text_holds(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    const auto first = static_cast<unsigned char>(word[0]);
    const size_t n = word.size();
    // Steps by whole characters so that a match never starts on a trail byte. For example, in
    // "xAB" the word "ab" is tried at 1, where lowered 'A' and 'B' match.
    for (size_t i = 0; i + n <= text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Comparing the first byte is a cheap test before the full comparison.
        if (lower(c) == first && holds_at(text, i, word)) return true;
        i += is_lead(c) ? 2 : 1;
    }
    return false;
}

bool row_matches(const RowFilter& filter, const WatchTable::CellViews& cells) {
    // The state is tested first. Then each word must occur in at least one of the four searched
    // columns, and different words may match different columns.
    if (!state_passes(filter.state, cells[kColState])) return false;
    for (const Text& word : filter.words) {
        if (!text_holds(cells[kColTitle], word) && !text_holds(cells[kColProductId], word) &&
            !text_holds(cells[kColQq], word) && !text_holds(cells[kColCouponLink], word)) {
            return false;
        }
    }
    return true;
}

}  // namespace korvane
