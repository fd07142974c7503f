// Alert mail without the network: where it goes, who gets it, and the message as it goes on
// the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// All UTF-8, as the user typed it.
struct MailTarget {
    // "smtp.example.com" (port 587), "host:465", "host:25", "smtp://host:port" or
    // "smtps://host:port"; see mail_server_url.
    std::string server;
    std::string user;  // empty: the server takes mail without a login
    std::string password;
    std::string from;
    // One or more addresses separated by commas, semicolons (also full-width) or spaces.
    std::string to;

    // Server, sender and at least one recipient are filled in (not that they are valid).
    bool usable() const;
};

// The libcurl URL of a server as typed: smtps:// for port 465 or an smtps:// URL, where TLS
// starts with the connection; smtp:// otherwise, where the sender insists on STARTTLS. A
// missing port is 587 (465 for smtps://). Empty when the text is not a host with an optional
// port (a path, a login or another scheme is refused).
std::string mail_server_url(std::string_view server);

// The addresses of a `to` field in their order, spaces around them dropped, each once.
std::vector<std::string> mail_recipients(std::string_view to);

// An address that can go into the envelope and the headers as it is: one '@' with text on
// both sides, printable ASCII only, none of the characters that delimit addresses or header
// parts (spaces, CR, LF, < > ( ) [ ] , ; : " \), at most 254 bytes.
bool plausible_mail_address(std::string_view address);

// The sender's address with the spaces around it dropped.
std::string mail_sender(const MailTarget& target);

// The whole message with CRLF line ends: Date (UTC, from `epoch_ms`), From, To, Subject
// (RFC 2047 encoded words unless plain short ASCII), Message-ID on `message_id_host` (the
// sender's domain when that is empty or not a host name), MIME-Version and a text/plain UTF-8
// body in base64. Line breaks in the subject become spaces. Empty when the sender or a
// recipient is not a plausible address, or there is no recipient.
std::string build_mail(const MailTarget& target, std::string_view subject_utf8,
                       std::string_view text_utf8, int64_t epoch_ms,
                       std::string_view message_id_host);

}  // namespace korvane
