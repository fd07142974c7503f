// Server URLs, recipient lists and RFC 5322 messages of alert mail.
#include "alerts/mail_message.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "alerts/push_signing.h"

namespace korvane {
namespace {

constexpr size_t kMaxAddress = 254;
constexpr size_t kMaxHost = 253;
// Header lines are kept to the length RFC 5322 recommends.
constexpr size_t kFoldAt = 78;
// Body base64 is cut into lines of 76 characters.
constexpr size_t kBase64Line = 76;
// UTF-8 bytes per encoded word: "=?UTF-8?B?" + base64 + "?=" within 75 characters, and the
// first one after "Subject: " within a line of 76.
constexpr size_t kFirstWordBytes = 39;
// 45 bytes are 60 base64 characters, 72 with the 12 of the markers; 39 bytes are 52, so the first
// word after "Subject: " makes 73.
constexpr size_t kWordBytes = 45;
// 9999-12-31 23:59:59.999 UTC: a Date header has four digits of year.
constexpr int64_t kLastEpochMs = 253402300799999;

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Drops ASCII whitespace at both ends only; other bytes stay.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only A to Z change, so bytes of UTF-8 sequences compare exactly in equal_no_case.
char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equal_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

// On a mismatch `text` is left as it was; on a match the prefix, compared without ASCII case, is
// removed.
bool strip_prefix_no_case(std::string_view& text, std::string_view prefix) {
    if (text.size() < prefix.size() || !equal_no_case(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name (bytes of an international one pass on to libcurl's IDN conversion) or an IPv6
// address in brackets.
bool plausible_host(std::string_view host) {
    if (host.empty() || host.size() > kMaxHost) return false;
    // A bracketed host needs at least one character between the brackets and allows only hex
    // digits, colons and dots there; it is not parsed as an address.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        const std::string_view inner = host.substr(1, host.size() - 2);
        return std::all_of(inner.begin(), inner.end(), [](char c) {
            return is_digit(c) || (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') || c == ':' ||
                   c == '.';
        });
    }
    // Names may not begin with '-' or '.'; ':' and '@' are refused, so a port must be split off
    // first and a login in the text fails.
    if (host.front() == '-' || host.front() == '.') return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return is_alnum(c) || c == '-' || c == '.' || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    });
}

// 1 to 65535 in decimal; 0 otherwise.
int port_number(std::string_view text) {
    // At most five digits keeps the sum well inside int: "00025" gives 25, "65536" and "0" give 0,
    // and so does any sign or space.
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char c : text) {
        if (!is_digit(c)) return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// The length of the separator at `at`, or 0: ASCII and full-width commas, semicolons and
// spaces, and the enumeration comma Chinese lists use.
size_t separator_at(std::string_view text, size_t at) {
    const char c = text[at];
    if (c == ',' || c == ';' || is_ascii_space(c)) return 1;
    // Each multi-byte separator is compared whole; substr stops at the end of the text, so a
    // sequence cut short there matches none.
    for (std::string_view wide : {"\xEF\xBC\x8C", "\xEF\xBC\x9B", "\xE3\x80\x80", "\xE3\x80\x81"}) {
        if (text.substr(at, wide.size()) == wide) return wide.size();
    }
    return 0;
}

// Bytes of the UTF-8 character that starts at `at`; 1 for a byte that starts none, so a
// malformed subject is still cut somewhere.
size_t character_length(std::string_view text, size_t at) {
    // Only the lead byte's range and the continuation bytes' top bits are checked: a sequence that
    // runs past the end or lacks a continuation byte counts as 1.
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (at + length > text.size()) return 1;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// "Sat, 12 Dec 2026 06:05:00 +0000".
std::string mail_date(int64_t epoch_ms) {
    using namespace std::chrono;
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Clamping keeps the year between 1970 and 9999, so negative times read as 1970-01-01;
    // epoch_ms 0 gives Thu, 01 Jan 1970 00:00:00 +0000.
    const sys_time<milliseconds> when{milliseconds{std::clamp<int64_t>(epoch_ms, 0, kLastEpochMs)}};
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{when - day};
    char out[40];
    // c_encoding counts Sunday as 0, matching the order of kDays.
    std::snprintf(out, sizeof out, "%s, %02u %s %04d %02d:%02d:%02d +0000",
                  kDays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return out;
}

// "Subject: ..." with its CRLF; encoded words on folded lines unless the subject is short
// printable ASCII that no reader could take for an encoded word.
std::string subject_field(std::string_view subject) {
    std::string clean(subject);
    for (char& c : clean) {
        // Control characters, CR and LF among them, become spaces, so the field keeps only the
        // line breaks added here.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (clean.empty()) return "Subject:\r\n";
    const bool plain = std::all_of(clean.begin(), clean.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                       clean.find("=?") == std::string::npos;
    // 9 is the length of "Subject: "; 69 ASCII bytes without "=?" go out as they are, 70 get
    // encoded.
    if (plain && clean.size() + 9 <= kFoldAt) return "Subject: " + clean + "\r\n";
    std::string out = "Subject:";
    size_t room = kFirstWordBytes;
    // Each pass takes whole characters up to `room` bytes, so no UTF-8 character is split between
    // words; a 60-byte subject of three-byte characters gives words of 39 and 21 bytes.
    for (size_t at = 0; at < clean.size();) {
        size_t end = at;
        while (end < clean.size()) {
            const size_t length = character_length(clean, end);
            if (end + length - at > room) break;
            end += length;
        }
        // Each later word starts a new line beginning with a space, which folds the header.
        if (at > 0) out += "\r\n";
        out += " =?UTF-8?B?" + base64_encode(std::string_view(clean).substr(at, end - at)) + "?=";
        at = end;
        room = kWordBytes;
    }
    return out + "\r\n";
}

// "To: a, b" folded after a comma before a line grows past the recommended length.
std::string to_field(const std::vector<std::string>& recipients) {
    std::string out = "To:";
    size_t line = out.size();
    // line counts the characters on the current line, starting with "To:" as 3; a break comes
    // before a piece that would pass 78, never before the first, so one long address can still
    // exceed it.
    for (size_t i = 0; i < recipients.size(); ++i) {
        const std::string piece = recipients[i] + (i + 1 < recipients.size() ? "," : "");
        if (i > 0 && line + 1 + piece.size() > kFoldAt) {
            out += "\r\n";
            line = 0;
        }
        out += " " + piece;
        line += 1 + piece.size();
    }
    return out + "\r\n";
}

// Every line break (CRLF, CR or LF) as CRLF: the canonical form of text/plain.
std::string canonical_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR directly followed by LF counts once: "a\r\n\nb" becomes "a\r\n\r\nb".
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64_lines(std::string_view bytes) {
    const std::string encoded = base64_encode(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
    // Each 76-character chunk ends in CRLF, the last one shorter; an empty body yields no line at
    // all.
    for (size_t at = 0; at < encoded.size(); at += kBase64Line)
        out += encoded.substr(at, kBase64Line) + "\r\n";
    return out;
}

// Unique per message without a random source: the time and a digest of everything sent.
std::string message_id(const MailTarget& target, std::string_view subject, std::string_view text,
                       int64_t epoch_ms, std::string_view host) {
    // The material is the sender, the `to` text as typed, the subject and the body, separated by
    // newlines.
    std::string material = mail_sender(target) + '\n' + target.to + '\n';
    material.append(subject);
    material += '\n';
    material.append(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string hex;
    if (EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr) == 1) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Only the first 8 bytes of the SHA-256 digest are used, 16 hex digits; if the digest
        // fails that part is empty and the id reads "<ms.@host>".
        for (unsigned int i = 0; i < length && i < 8; ++i) {
            hex += kHex[digest[i] >> 4];
            hex += kHex[digest[i] & 15];
        }
    }
    return "<" + std::to_string(epoch_ms) + "." + hex + "@" + std::string(host) + ">";
}

bool plausible_id_host(std::string_view host) {
    // Stricter than plausible_host: no brackets, underscores or non-ASCII bytes are allowed.
    return !host.empty() && host.size() <= kMaxHost && host.front() != '.' && host.front() != '-' &&
           std::all_of(host.begin(), host.end(),
                       [](char c) { return is_alnum(c) || c == '-' || c == '.'; });
}

}  // namespace

bool MailTarget::usable() const {
    // Only checks that the fields are non-empty after trimming; build_mail and send_mail judge the
    // addresses.
    return !trim_ascii(server).empty() && !mail_sender(*this).empty() &&
           !mail_recipients(to).empty();
}

std::string mail_server_url(std::string_view server) {
    std::string_view text = trim_ascii(server);
    bool implicit_tls = false;
    bool has_scheme = true;
    if (strip_prefix_no_case(text, "smtps://")) {
        implicit_tls = true;
    } else if (!strip_prefix_no_case(text, "smtp://")) {
        has_scheme = false;
    }
    // A trailing slash is dropped only after a scheme; "host/" without one stays and fails
    // plausible_host.
    if (has_scheme && !text.empty() && text.back() == '/') text.remove_suffix(1);

    std::string_view host = text;
    std::string_view port_text;
    bool has_port = false;
    // For a bracketed host the port colon is searched after ']', so the address's own colons are
    // not taken for it; without brackets the first colon splits.
    const size_t host_end = text.starts_with('[') ? text.find(']') : 0;
    if (host_end == std::string_view::npos) return {};
    const size_t colon = text.find(':', host_end);
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        has_port = true;
    }
    if (!plausible_host(host)) return {};
    int port = implicit_tls ? 465 : 587;
    if (has_port) {
        // Everything after the colon must be the port, so ":25/x" is refused.
        port = port_number(port_text);
        if (port == 0) return {};
        // Port 465 is TLS from the first byte; an explicit smtp:// URL is taken at its word.
        if (port == 465 && !has_scheme) implicit_tls = true;
    }
    return (implicit_tls ? "smtps://" : "smtp://") + std::string(host) + ":" + std::to_string(port);
}

std::vector<std::string> mail_recipients(std::string_view to) {
    std::vector<std::string> out;
    size_t start = 0;
    // take adds the piece from `start` to `end` unless it is empty (two separators in a row) or
    // already present without regard to ASCII case; the first spelling wins.
    const auto take = [&](size_t end) {
        const std::string_view piece = to.substr(start, end - start);
        if (piece.empty()) return;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& address) {
            return equal_no_case(address, piece);
        });
        if (!seen) out.emplace_back(piece);
    };
    for (size_t at = 0; at < to.size();) {
        const size_t separator = separator_at(to, at);
        if (separator == 0) {
            ++at;
            continue;
        }
        take(at);
        at += separator;
        start = at;
    }
    take(to.size());
    return out;
}

bool plausible_mail_address(std::string_view address) {
    // Only the shape is checked: "a@b" passes, and the domain is not examined further.
    if (address.size() > kMaxAddress) return false;
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
        address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    constexpr std::string_view kDelimiters = "<>()[],;:\"\\";
    return std::all_of(address.begin(), address.end(), [&](char c) {
        return c > 0x20 && c < 0x7F && kDelimiters.find(c) == std::string_view::npos;
    });
}

std::string mail_sender(const MailTarget& target) {
    return std::string(trim_ascii(target.from));
}

std::string build_mail(const MailTarget& target, std::string_view subject_utf8,
                       std::string_view text_utf8, int64_t epoch_ms,
                       std::string_view message_id_host) {
    const std::string from = mail_sender(target);
    const std::vector<std::string> recipients = mail_recipients(target.to);
    // The addresses are checked again here, so a target that was never checked yields an empty
    // message rather than malformed headers.
    if (!plausible_mail_address(from) || recipients.empty() ||
        !std::all_of(recipients.begin(), recipients.end(),
                     [](const std::string& address) { return plausible_mail_address(address); })) {
        return {};
    }
    // The sender passed the check above, so it has an '@' and the fallback is its domain;
    // send_mail passes an empty host, so it always takes this fallback.
    const std::string_view id_host = plausible_id_host(message_id_host)
                                         ? message_id_host
                                         : std::string_view(from).substr(from.find('@') + 1);
    // Headers go in a fixed order and end with a blank line; the body is the text with CRLF line
    // ends, in base64.
    std::string out;
    out += "Date: " + mail_date(epoch_ms) + "\r\n";
    out += "From: " + from + "\r\n";
    out += to_field(recipients);
    out += subject_field(subject_utf8);
    out += "Message-ID: " + message_id(target, subject_utf8, text_utf8, epoch_ms, id_host) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    out += base64_lines(canonical_lines(text_utf8));
    return out;
}

}  // namespace korvane
