#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace korvane::test {
namespace {

// These deleters let the unique_ptr aliases free keys and certificates on every early return.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Seconds in one day; it is used to set the validity windows below.
constexpr long kDay = 24 * 60 * 60;

// An elliptic-curve key: made in well under a millisecond, where RSA takes tens.
Key make_key() {
    // A failed generation gives a null Key, which every caller checks.
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The issuer and subject go into the context so that values such as "hash" for the subject key
// identifier can be worked out from the certificate's public key, which therefore has to be set
// before this is called.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext keeps its own copy, so the built extension is freed here whether or not adding
    // it worked.
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `key` named `common_name`, signed by `issuer_key` as `issuer` (itself
// when `issuer` is null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                      EVP_PKEY* issuer_key, bool authority, bool server, bool expired) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    X509* c = cert.get();
    X509_NAME* name = X509_get_subject_name(c);
    // Version 2 is X.509 v3, the version that allows extensions. A valid certificate runs from 60
    // seconds ago to one day ahead, and an expired one from two days ago to one hour ago. A
    // self-signed certificate gets its own subject as issuer name.
    bool ok = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(common_name), -1,
                                         -1, 0) == 1 &&
              X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(c), expired ? -2 * kDay : -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(c), expired ? -3600 : kDay) != nullptr &&
              X509_set_pubkey(c, key) == 1;
    X509* signer = issuer ? issuer : c;
    ok = ok && add_extension(c, signer, NID_basic_constraints,
                             authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    ok = ok && add_extension(c, signer, NID_subject_key_identifier, "hash");
    // A TLS server's key signs the handshake; an authority's key signs certificates.
    const char* usage = authority && server ? "critical,digitalSignature,keyCertSign"
                        : authority         ? "critical,keyCertSign,cRLSign"
                                            : "critical,digitalSignature";
    ok = ok && add_extension(c, signer, NID_key_usage, usage);
    if (server) {
        ok = ok && add_extension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
             add_extension(c, signer, NID_ext_key_usage, "serverAuth");
    }
    // The certificate is signed with issuer_key. For a self-signed certificate the caller passes
    // the certificate's own key.
    ok = ok && X509_sign(c, issuer_key, EVP_sha256()) > 0;
    // Any failed step gives nullptr, and the unique_ptr frees the half-built certificate.
    return ok ? std::move(cert) : nullptr;
}

// Writes the certificate when one is given, and otherwise the key, unencrypted. The fclose result
// is checked so that a failed flush also counts as failure.
bool write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
    FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return false;
    bool ok = cert ? PEM_write_X509(out, cert) == 1
                   : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

}  // namespace

std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& dir,
                                                       const CertificateOptions& options) {
    const Key server_key = make_key();
    if (!server_key) return std::nullopt;
    Key ca_key;
    Cert ca_cert;
    Cert server_cert;
    // The self-signed case sets both authority and server, so the one certificate carries CA:TRUE
    // and serverAuth, and it is also what ca.pem holds.
    if (options.self_signed) {
        server_cert = make_certificate(server_key.get(), "localhost", 1, nullptr, server_key.get(),
                                       true, true, options.expired);
    } else {
        ca_key = make_key();
        if (!ca_key) return std::nullopt;
        // The authority gets serial 1 and is never expired, and the server certificate it signs
        // gets serial 2. Only the server certificate follows options.expired.
        ca_cert = make_certificate(ca_key.get(), "Loopback Test Authority", 1, nullptr,
                                   ca_key.get(), true, false, false);
        if (!ca_cert) return std::nullopt;
        server_cert = make_certificate(server_key.get(), "localhost", 2, ca_cert.get(),
                                       ca_key.get(), false, true, options.expired);
    }
    if (!server_cert) return std::nullopt;

    TestCertificates files{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                           (dir / "server-key.pem").string()};
    // The file a client is told to trust: the authority's certificate, or the server's own when
    // self-signed.
    X509* authority = options.self_signed ? server_cert.get() : ca_cert.get();
    if (!write_pem(files.ca_file, authority, nullptr) ||
        !write_pem(files.cert_file, server_cert.get(), nullptr) ||
        !write_pem(files.key_file, nullptr, server_key.get())) {
        return std::nullopt;
    }
    return files;
}

}  // namespace korvane::test
