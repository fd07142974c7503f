// What a client of the console sends, as any bytes: row keys, cookies, listening addresses,
// row queries, login bodies and credentials. Nothing fails; a key or address that reads is
// the one its writer gives back; no credential but the token or a session it signed lets a
// request through.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <string>

#include "console/console_access.h"
#include "console/console_rows.h"
#include "console/serve_address.h"
#include "fuzz_check.h"
#include "text/base64url.h"

using namespace korvane;
using korvane::fuzz::hex;

namespace {

constexpr const char* kToken = "kV3n0m4sT3rT0k3n-0123456789_abcdefghijklmnop";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(256);
    const std::string b = in.ConsumeRandomLengthString(256);
    const std::string rest = in.ConsumeRemainingBytesAsString();

    // One spelling per byte string: what decodes, encodes back to itself.
    if (const auto bytes = base64url_decode(a)) {
        FUZZ_CHECK_MSG(base64url_encode(*bytes) == a, "%s\n", hex(a).c_str());
    }
    if (const auto key = parse_console_row_key(a)) FUZZ_CHECK(!key->empty());

    if (const auto address = parse_serve_address(a)) {
        const auto again = parse_serve_address(address->text());
        FUZZ_CHECK_MSG(again && again->host == address->host && again->port == address->port,
                       "%s\n", hex(a).c_str());
    }

    const std::string cookie = cookie_value(a, b);
    FUZZ_CHECK(cookie.size() <= a.size());

    std::string error;
    const auto query = parse_row_query(a, b, rest.substr(0, 32), b, error);
    FUZZ_CHECK(query.has_value() == error.empty());

    ConsoleAccess access([] { return std::string(kToken); });
    HttpRequest login;
    login.method = "POST";
    login.path = "/api/login";
    login.peer = "127.0.0.1";
    login.body = rest;
    const HttpResponse answer = access.login(login);
    FUZZ_CHECK_MSG(answer.status == 204 || answer.status == 400 || answer.status == 401 ||
                       answer.status == 429,
                   "%d\n", answer.status);
    if (answer.status == 204) {
        FUZZ_CHECK_MSG(rest.find(kToken) != std::string::npos ||
                           rest.find("\\u") != std::string::npos,
                       "login without the token: %s\n", hex(rest).c_str());
    }

    HttpRequest call;
    call.method = in.ConsumeBool() ? "GET" : "POST";
    call.path = "/api/status";
    call.peer = "10.0.0.1";
    call.headers = {{"authorization", a}, {"cookie", b}, {"x-requested-with", rest}};
    const AccessCheck check = access.check(call);
    FUZZ_CHECK(check.status == 0 || check.status == 401 || check.status == 403 ||
               check.status == 429);
    if (check.status == 0) {
        FUZZ_CHECK_MSG(a.find(kToken) != std::string::npos, "let through: %s / %s\n",
                       hex(a).c_str(), hex(b).c_str());
    }
    return 0;
}
