// A blocking HTTP client for tests of the program's own servers: one request on a fresh
// connection, the whole answer back.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvane::test {

struct HttpAnswer {
    int status = 0;  // 0: no answer (refused, cut off, timed out)
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lower_name) const;
};

struct HttpCall {
    HttpCall() = default;
    HttpCall(std::string method_, std::string url_, std::vector<std::string> headers_ = {},
             std::string body_ = {}, long timeout_ms_ = 10000)
        : method(std::move(method_)),
          url(std::move(url_)),
          headers(std::move(headers_)),
          body(std::move(body_)),
          timeout_ms(timeout_ms_) {}

    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    long timeout_ms = 10000;
    std::string ca_file;  // trusted authority for https
};

HttpAnswer http_call(const HttpCall& call);

}  // namespace korvane::test
