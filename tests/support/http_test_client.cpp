// The tests' HTTP client on libcurl.
#include "support/http_test_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace korvane::test {
namespace {

// libcurl write callback. Returning anything other than size * count makes libcurl abort the
// transfer.
size_t keep_body(char* data, size_t size, size_t count, void* answer) {
    static_cast<HttpAnswer*>(answer)->body.append(data, size * count);
    return size * count;
}

// libcurl passes one header line per call, the status line and the closing blank line included.
size_t keep_header(char* data, size_t size, size_t count, void* answer) {
    std::string line(data, size * count);
    const size_t colon = line.find(':');
    // Lines without a colon, such as the status line and the blank end line, are not stored.
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        // Only leading spaces are trimmed, so "Content-Type: text/plain\r\n" becomes
        // ("content-type", "text/plain").
        while (!value.empty() && (value.front() == ' '))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        static_cast<HttpAnswer*>(answer)->headers.emplace_back(std::move(name), std::move(value));
    }
    return size * count;
}

}  // namespace

// Returns the first match. An absent header and an empty value both give "". The name must already
// be lower case.
std::string HttpAnswer::header(const std::string& lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return {};
}

HttpAnswer http_call(const HttpCall& call) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    // Without a handle the answer is returned untouched, with nothing sent.
    if (!curl) return answer;
    curl_slist* headers = nullptr;
    for (const std::string& h : call.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    // The custom method string alone does not stop libcurl from waiting for a body after HEAD;
    // NOBODY does.
    if (call.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // A POST with an empty body still gets explicit fields of size 0. body must stay alive until
    // the transfer ends, and it does because call outlives perform.
    if (!call.body.empty() || call.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
    // Stops libcurl from using signals for timeouts, which matters with more than one thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Each call uses a fresh connection.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // Paths such as "/../x" go to the server as written.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // An empty string turns off any proxy taken from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!call.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    // The status is set only when the transfer succeeds. A failed call keeps the default and may
    // hold a partial body.
    if (curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        answer.status = static_cast<int>(status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

}  // namespace korvane::test
