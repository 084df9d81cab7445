#pragma once
// Keys and certificates made for the TLS tests, written as PEM files.
#include <memory>
#include <string>

struct evp_pkey_st;
struct x509_st;

namespace sockets_test {

struct pkey_free {
    void operator()(evp_pkey_st* key) const noexcept;
};
struct x509_free {
    void operator()(x509_st* certificate) const noexcept;
};
using KeyPtr = std::unique_ptr<evp_pkey_st, pkey_free>;
using CertPtr = std::unique_ptr<x509_st, x509_free>;

enum class KeyKind { Ec, Rsa };

KeyPtr NewKey(KeyKind kind = KeyKind::Ec);

struct CertProfile {
    std::string commonName;
    std::string unstructuredName; // added after the common name when not empty
    long serial = 1;
    long validFromSeconds = -3600; // relative to now
    long validToSeconds = 86400;
    bool authority = false;
};

// Signed by issuer (issuerKey), or self-signed when issuer is null.
CertPtr NewCertificate(const CertProfile& profile, evp_pkey_st* key, x509_st* issuer, evp_pkey_st* issuerKey);

void WriteCertificate(x509_st* certificate, const std::string& path);
// Encrypted with AES-256 when passPhrase is not empty.
void WriteKey(evp_pkey_st* key, const std::string& path, const std::string& passPhrase = {});

} // namespace sockets_test
