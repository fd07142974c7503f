// Look-ups in a request's headers and query arguments.
#include "console/http_server.h"

namespace korvane {
namespace {

bool same_name_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    // The server stores names in lower case, but callers may ask as the RFCs spell them.
    for (const auto& [key, value] : headers) {
        if (same_name_any_case(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> HttpRequest::arg(std::string_view name) const {
    for (const auto& [key, value] : args) {
        if (key == name) return value;
    }
    return std::nullopt;
}

}  // namespace korvane
