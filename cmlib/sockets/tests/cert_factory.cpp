/*
 * Builds test keys and X.509 certificates with OpenSSL and writes them out as PEM files. NewKey
 * makes a P-256 EC key or a 2048-bit RSA key. NewCertificate fills a version 3 certificate from a
 * CertProfile, names its issuer, adds CA extensions when asked, and signs it: with the issuer's
 * key when an issuer is given, or with its own key when none is. WriteCertificate and WriteKey
 * then write to a path. If key generation, an extension, signing, opening the file or writing
 * fails, Check throws std::runtime_error. KeyPtr and CertPtr release their objects through the
 * deleters defined here.
 */
#include "cmlib/sockets/tests/cert_factory.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace sockets_test {

// These are the deleters behind KeyPtr and CertPtr. They are defined here so that the header needs
// only forward declarations of the OpenSSL structs.
void pkey_free::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }
void x509_free::operator()(x509_st* certificate) const noexcept { X509_free(certificate); }

namespace {

// Turns a failed step into an exception whose message names the step. For example, Check(false,
// "signing") throws "certificate factory: signing".
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate factory: ") + what);
}

// The file is closed, and so flushed, when the owning pointer goes out of scope. A written PEM
// file is therefore complete once WriteCertificate or WriteKey returns.
struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};

// Mode "w" creates the file or empties an existing one. A failed open throws instead of handing
// back a null handle.
std::unique_ptr<FILE, FileCloser> OpenForWriting(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    Check(file != nullptr, "open output file");
    return file;
}

// Builds an extension from its configuration text and appends it after any extensions already
// present. A null issuer makes the certificate its own issuer in the context, which matches the
// self-signed case.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

// Any kind other than KeyKind::Ec gives an RSA key.
KeyPtr NewKey(KeyKind kind) {
    KeyPtr key(kind == KeyKind::Ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048));
    Check(key != nullptr, "key generation");
    return key;
}

CertPtr NewCertificate(const CertProfile& profile, evp_pkey_st* key, x509_st* issuer, evp_pkey_st* issuerKey) {
    CertPtr certificate(X509_new());
    X509* c = certificate.get();
    // The value 2 encodes X.509 version 3, which the extensions below require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), profile.serial);
    // Validity times are offsets from now. With the profile defaults, the certificate is valid
    // from one hour ago until one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(c), profile.validFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c), profile.validToSeconds);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(profile.commonName.c_str()), -1, -1, 0);
    if (!profile.unstructuredName.empty())
        X509_NAME_add_entry_by_NID(name, NID_pkcs9_unstructuredName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(profile.unstructuredName.c_str()), -1, -1, 0);
    // With no issuer, the subject name is also used as the issuer name. Together with signing by
    // the certificate's own key, this makes it self-signed.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    // Only authority certificates get extensions. Both are critical: basic constraints marks a CA,
    // and key usage allows certificate and CRL signing.
    if (profile.authority) {
        AddExtension(c, issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    }
    // When an issuer is given, issuerKey signs, so it has to be the private key that belongs to
    // issuer for the chain to verify.
    Check(X509_sign(c, issuer ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

void WriteCertificate(x509_st* certificate, const std::string& path) {
    auto file = OpenForWriting(path);
    Check(PEM_write_X509(file.get(), certificate) == 1, "writing certificate");
}

void WriteKey(evp_pkey_st* key, const std::string& path, const std::string& passPhrase) {
    auto file = OpenForWriting(path);
    // An empty pass phrase writes the key unencrypted. Otherwise AES-256-CBC protects it with the
    // pass phrase bytes, and passing them directly means no password callback is used.
    const EVP_CIPHER* cipher = passPhrase.empty() ? nullptr : EVP_aes_256_cbc();
    Check(PEM_write_PrivateKey(file.get(), key, cipher, reinterpret_cast<const unsigned char*>(passPhrase.data()),
                               int(passPhrase.size()), nullptr, nullptr) == 1,
          "writing key");
}

} // namespace sockets_test
