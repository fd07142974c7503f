// Sends one alert mail over SMTP and judges how it went. Blocks until the exchange ends: call
// it on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "alerts/mail_message.h"
#include "alerts/push_answer.h"

namespace korvane {

// Deadline of a whole mail exchange, connecting included: a submission server takes several
// round trips (greeting, EHLO, STARTTLS, EHLO, login, envelope, data).
constexpr long kMailTimeoutMs = 30000;

// Submits the message of build_mail to the target's server, logged in when a user is given,
// always over TLS (STARTTLS for smtp://, which must be offered). `stop` (may be null) ends an
// exchange in progress within a few tens of milliseconds, or about a second while the server
// weighs the message itself. A reply of 4xx or 5xx ends it as a mail_error with the server's
// code and words; nothing is sent when an address is not plausible.
DeliveryResult send_mail(const MailTarget& target, std::string_view subject_utf8,
                         std::string_view text_utf8, long timeout_ms, const std::atomic<bool>* stop,
                         int64_t epoch_ms);

}  // namespace korvane
