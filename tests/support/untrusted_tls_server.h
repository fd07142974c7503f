// An HTTPS server on 127.0.0.1 whose certificate signed itself, so that no client trusts it:
// every request to it fails in the TLS handshake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tls_loopback_server.h"

namespace korvane::test {

class UntrustedTlsServer {
  public:
    // False when the certificate could not be made or the server could not start.
    bool running() const { return server_.running(); }
    std::string url(std::string_view path) const { return server_.url_on("127.0.0.1", path); }
    size_t request_count() const { return server_.request_count(); }

  private:
    TempDir dir_{"untrusted-tls"};
    std::optional<TestCertificates> certificates_ =
        make_test_certificates(dir_.path(), {.self_signed = true});
    TlsLoopbackServer server_{certificates_ ? certificates_->cert_file : std::string(),
                              certificates_ ? certificates_->key_file : std::string(), "{}"};
};

}  // namespace korvane::test
