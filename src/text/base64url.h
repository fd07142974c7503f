// base64url (RFC 4648 section 5) without padding: tokens, cookies and keys that travel in
// URLs and headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

std::string base64url_encode(std::string_view bytes);
// Nullopt for a character outside the alphabet, padding, or a length no encoding has.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace korvane
