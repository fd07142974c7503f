// The address the console listens on, as --serve and the settings file give it:
// "[ADDR:]PORT", the address an IPv4 or a bracketed IPv6 literal, 127.0.0.1 when left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct ServeAddress {
    std::string host = "127.0.0.1";  // without brackets
    uint16_t port = 0;               // 0: any free port
    bool loopback() const;
    // "127.0.0.1:8080", "[::1]:8080"
    std::string text() const;
    // "http://127.0.0.1:8080/"
    std::string url(bool tls) const;
};

// Nullopt for anything else (a host name, a port above 65535, a missing port).
std::optional<ServeAddress> parse_serve_address(std::string_view text);

}  // namespace korvane
