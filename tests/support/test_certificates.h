// Certificates made at test time with OpenSSL, written as PEM files: a certificate authority
// and a server certificate it signed, or a server certificate that signed itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::test {

struct CertificateOptions {
    // Signed by its own key (and then its own authority) instead of a separate authority.
    bool self_signed = false;
    // Valid until an hour ago.
    bool expired = false;
};

struct TestCertificates {
    std::string ca_file;    // the authority a client must trust to accept the server
    std::string cert_file;  // the server's certificate
    std::string key_file;   // the server's private key
};

// The names on the server certificate: the host name "localhost" and the address 127.0.0.1.
// Files go into `dir`; nullopt when OpenSSL fails or a file cannot be written.
std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& dir,
                                                       const CertificateOptions& options = {});

}  // namespace korvane::test
