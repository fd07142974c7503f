// Parsing and writing the console's listening address.
#include "console/serve_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace korvane {
namespace {

// inet_pton reads only up to a NUL, so a host with one would pass with whatever follows it.
bool parses_as(int family, const std::string& host, void* address) {
    // inet_pton returns 1 only for a well-formed literal of that family, so any other result
    // counts as not parsing.
    return host.find('\0') == std::string::npos && inet_pton(family, host.c_str(), address) == 1;
}

bool is_ipv4(const std::string& host) {
    in_addr addr{};
    return parses_as(AF_INET, host, &addr);
}

bool is_ipv6(const std::string& host) {
    in6_addr addr{};
    return parses_as(AF_INET6, host, &addr);
}

}  // namespace

bool ServeAddress::loopback() const {
    // Every IPv4 literal starting "127." lies in the loopback block; text that is no IP literal at
    // all falls through to false.
    if (is_ipv4(host)) return host.rfind("127.", 0) == 0;
    in6_addr addr{};
    if (!parses_as(AF_INET6, host, &addr)) return false;
    return IN6_IS_ADDR_LOOPBACK(&addr);
}

std::string ServeAddress::text() const {
    // Only an IPv6 literal holds a colon, so it alone gets its brackets back: "::1" with port 8080
    // gives "[::1]:8080".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ServeAddress::url(bool tls) const {
    return (tls ? "https://" : "http://") + text() + "/";
}

std::optional<ServeAddress> parse_serve_address(std::string_view text) {
    ServeAddress address;
    std::string_view port_text = text;
    // "[::1]:8080" finds ']' at 4, takes host "::1" and port text "8080"; "[::1]" without ":PORT"
    // is refused.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        address.host = std::string(text.substr(1, close - 1));
        if (!is_ipv6(address.host)) return std::nullopt;
        port_text = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        if (!is_ipv4(address.host)) return std::nullopt;
        port_text = text.substr(colon + 1);
    }
    // from_chars takes no sign, and the end check refuses trailing text such as "80x".
    if (port_text.empty() || port_text.size() > 5) return std::nullopt;
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return std::nullopt;
    address.port = static_cast<uint16_t>(port);
    return address;
}

}  // namespace korvane
