/*
 * Wraps the OpenSSL calls the TLS listener needs. It builds a server context with limited
 * protocols, limited ciphers and client-certificate checks, steps non-blocking handshakes, and
 * reads and writes with failures turned into errno values or short reasons. A client certificate
 * the CA store refuses can still pass the verify callback when the trust folder holds a matching
 * PEM copy named after the client. The callback finds that folder through a client_verifier
 * pointer that ContinueHandshake places in the connection's ex-data slot for each handshake step.
 * Entry points clear the thread's error queue before their call so leftover errors are not taken
 * for their own.
 */
#include "cmlib/sockets/openssl_support.h"
#include "cmlib/thread/exception.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cmlib::tls {

namespace {

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// prefix + the text of the oldest queued library error (its number when the
// library has no text); the queue is emptied for the thread's next call.
std::string ErrorText(const char* prefix) {
    // Only the oldest error is described; the ERR_clear_error below throws away the rest.
    unsigned long code = ERR_get_error();
    char text[1024] = {};
    // With code 0 the text stays empty, so "0" is what gets appended.
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    std::string result(prefix);
    if (text[0]) {
        result += text;
    } else {
        result += std::to_string(code);
    }
    ERR_clear_error();
    return result;
}

// The library's reason in a few words ("certificate verify failed"), without
// the error's number, library and source place, which say nothing to an operator.
std::string ShortReason(unsigned long queued, int sslError) {
    // The caller only peeked at queued and did not pop it, so the queue is emptied here.
    const char* reason = queued != 0 ? ERR_reason_error_string(queued) : nullptr;
    ERR_clear_error();
    if (reason) return reason;
    // With no reason from the library, a system-call failure gives errno's text, as in "connection
    // failed: Connection reset by peer", and anything else gives the SSL_get_error number.
    return sslError == SSL_ERROR_SYSCALL ? std::string("connection failed: ") + std::strerror(errno)
                                         : "TLS error " + std::to_string(sslError);
}

// Called only while a context is being built, so a failure ends PrepareServerContext with the
// library's text.
[[noreturn]] void Fail(const char* prefix) { throw exception(ErrorText(prefix)); }

int PassPhraseCallback(char* buffer, int size, int writing, void* userData) {
    const std::string* passPhrase = static_cast<const std::string*>(userData);
    // The buffer must hold the phrase and its terminating zero, so with size 8 the phrase can have
    // at most 7 characters. A longer phrase, a missing one, or a request made for writing returns
    // 0.
    if (writing != 0 || !passPhrase || size <= 0 || size_t(size) <= passPhrase->size()) return 0;
    std::memcpy(buffer, passPhrase->c_str(), passPhrase->size() + 1);
    return int(passPhrase->size());
}

// The connection's slot that points to its verifier during the handshake.
int VerifierIndex() {
    // Allocated once, on first use; C++ makes the static initialization thread-safe.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

struct x509_free {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct file_close {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};

// Equal length and equal bytes; a missing string on either side never matches.
bool SameBytes(const ASN1_STRING* a, const ASN1_STRING* b) {
    if (!a || !b) return false;
    int length = ASN1_STRING_length(a);
    return length == ASN1_STRING_length(b) &&
           std::memcmp(ASN1_STRING_get0_data(a), ASN1_STRING_get0_data(b), size_t(length)) == 0;
}

// The last unstructuredName entry after the first entry, else the first entry.
std::string ClientName(X509_NAME* subject) {
    int chosen = -1;
    // The search starts after index 0, which is how the first entry is skipped, and each hit moves
    // the start on, so chosen ends at the last match.
    for (int at = 0; (at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_unstructuredName, at)) >= 0;) chosen = at;
    if (chosen < 0) chosen = 0;
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, chosen);
    if (!entry) return {};
    unsigned char* utf8 = nullptr;
    // Converted to UTF-8 whatever string type it was stored as; the library allocates the buffer,
    // and it is freed below.
    int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return {};
    std::string name(reinterpret_cast<char*>(utf8), size_t(length));
    OPENSSL_free(utf8);
    return name;
}

// Signature, public key and serial number equal, and the presented
// certificate within its validity period now.
bool MatchesStoredCopy(X509* presented, const std::string& path) {
    // The deleters close the file and free the certificate on every return.
    std::unique_ptr<FILE, file_close> file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    std::unique_ptr<X509, x509_free> stored(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    // A failed PEM read leaves errors queued, and they are cleared so the handshake does not
    // report them as its own.
    ERR_clear_error();
    if (!stored) return false;
    const ASN1_BIT_STRING* storedSignature = nullptr;
    const ASN1_BIT_STRING* presentedSignature = nullptr;
    X509_get0_signature(&storedSignature, nullptr, stored.get());
    X509_get0_signature(&presentedSignature, nullptr, presented);
    // The dates checked are the presented certificate's: notBefore must already have passed and
    // notAfter must still lie ahead.
    return SameBytes(storedSignature, presentedSignature) &&
           SameBytes(X509_get0_pubkey_bitstr(stored.get()), X509_get0_pubkey_bitstr(presented)) &&
           SameBytes(X509_get0_serialNumber(stored.get()), X509_get0_serialNumber(presented)) &&
           X509_cmp_current_time(X509_get0_notBefore(presented)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(presented)) > 0;
}

void SetErrnoFrom(SSL* connection, int result) {
    int reason = SSL_get_error(connection, result);
    switch (reason) {
    case SSL_ERROR_WANT_READ:
    // A wanted read or write becomes EAGAIN, so callers treat a TLS retry like a socket that would
    // block.
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; break;
    case SSL_ERROR_ZERO_RETURN: errno = 0; break; // closed
    case SSL_ERROR_SYSCALL:
        // A result of 0 keeps errno as it stands; any other unexplained system failure becomes
        // ECONNRESET.
        if (errno == 0 && result != 0) errno = ECONNRESET;
        break;
    default: errno = EPROTO; break;
    }
    ERR_clear_error();
}

} // namespace

void context_free::operator()(ssl_ctx_st* context) const noexcept { SSL_CTX_free(context); }

void PrepareServerContext(context_ptr& context, context_settings settings) {
    ERR_clear_error();
    // Stored in the caller's pointer at once, so a context given up by a later Fail is still freed
    // by its owner.
    context.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* ctx = context.get();
    if (!ctx) Fail("Can't initialize security context (SSL_CTX_new)");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // TLS 1.2: ephemeral key exchange and AEAD ciphers only, in our order;
    // TLS 1.3 offers nothing else anyway.
    if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1)
        Fail("Can't initialize security context (SSL_CTX_set_cipher_list)");
    // Among the listed ciphers the server's order wins, and renegotiation is refused, so a
    // handshake can't restart mid-connection.
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    // Writes never wait: a write the socket could not take is repeated later
    // from where the event loop's buffer then is.
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_default_passwd_cb(ctx, &PassPhraseCallback);
    // The callback reads the phrase from settings, which lives only for this call; forget removes
    // that pointer and wipes the phrase on every exit, including a throw.
    SSL_CTX_set_default_passwd_cb_userdata(ctx, &settings.passPhrase);
    struct forget_pass_phrase {
        SSL_CTX* ctx;
        std::string& passPhrase;
        ~forget_pass_phrase() {
            SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
            OPENSSL_cleanse(passPhrase.data(), passPhrase.size());
        }
    } forget{ctx, settings.passPhrase};

    if (SSL_CTX_use_certificate_file(ctx, settings.certificateFile.c_str(), SSL_FILETYPE_PEM) <= 0)
        Fail("Can't load server certificate (SSL_CTX_use_certificate_file)");
    if (SSL_CTX_use_PrivateKey_file(ctx, settings.privateKeyFile.c_str(), SSL_FILETYPE_PEM) <= 0)
        Fail("Can't load server pk (SSL_CTX_use_PrivateKey_file)");
    if (SSL_CTX_check_private_key(ctx) == 0) Fail("Private key does not match the certificate public key");
    // A certificate is asked for once per connection. Without verifyPeer none is asked for, and
    // only with both flags set does a client without one fail.
    int mode = SSL_VERIFY_CLIENT_ONCE;
    if (settings.verifyPeer) mode |= SSL_VERIFY_PEER;
    if (settings.verifyPeer && settings.requireClientCertificate) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    SSL_CTX_set_verify(ctx, mode, &cli_verify_callback);
    // Without it the library refuses to resume any session of a context that
    // verifies clients, and every browser reconnects with a resumed session.
    static const unsigned char kSessionContext[] = "glasspane-remote";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    // caFile supplies the store from which the library's own verdicts (preverified) come.
    if (SSL_CTX_load_verify_locations(ctx, settings.caFile.c_str(), nullptr) == 0)
        Fail("Can't load CA cert (SSL_CTX_load_verify_locations)");
}

context_statistics Statistics(ssl_ctx_st* context) {
    return {SSL_CTX_sess_number(context), SSL_CTX_sess_connect(context),     SSL_CTX_sess_connect_good(context),
            SSL_CTX_sess_accept(context), SSL_CTX_sess_accept_good(context), SSL_CTX_sess_hits(context),
            SSL_CTX_sess_misses(context), SSL_CTX_sess_timeouts(context)};
}

bool IsPlainFileName(const std::string& name) {
    // Control characters too: the name goes into the rejection's log line,
    // where a line break would let a client write lines of its own.
    const bool control = std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    // Backslash, slash, colon and any ".." are refused, so the name stays a single file inside the
    // trust folder; for example, "../x" and "a/b" fail while "client7" passes.
    return !name.empty() && !control && name.find_first_of(std::string_view("\\/:", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

int cli_verify_callback(int preverified, x509_store_ctx_st* store) {
    // The library accepted this certificate, so the stored-copy check runs only for ones it
    // refused.
    if (preverified) return 1;
    X509* presented = X509_STORE_CTX_get_current_cert(store);
    X509_NAME* subject = presented ? X509_get_subject_name(presented) : nullptr;
    if (!subject) return 0;
    // The SSL connection comes from the store, and the verifier from the connection's slot; when
    // either is missing, no stored copy is looked for.
    SSL* connection = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* verifier = connection ? static_cast<client_verifier*>(SSL_get_ex_data(connection, VerifierIndex())) : nullptr;

    std::string path;
    const std::string name = ClientName(subject);
    if (verifier && IsPlainFileName(name)) {
        // For example, a client named client7 is looked up as the trust folder followed by
        // client7_cert.pem.
        path = verifier->TrustFolder() + name + "_cert.pem";
        // A stored copy lets the handshake go on; the library's verdict
        // stays in the connection's verification result, which is checked
        // once the handshake is done.
        if (MatchesStoredCopy(presented, path)) return 1;
    }
    char subjectText[1024] = {};
    if (!X509_NAME_oneline(subject, subjectText, sizeof subjectText)) subjectText[0] = '\0';
    // The path is empty when the name was not a plain file name, and the rejection still reaches
    // the verifier.
    if (verifier) verifier->OnClientRejected(subjectText, path.c_str());
    return 0;
}

handshake_step ContinueHandshake(ssl_ctx_st* context, connection& c, client_verifier* verifier) {
    using progress = socket_manager::progress;
    ERR_clear_error();
    // The SSL object is made on the first step only and reused by later ones; it goes to the
    // connection with CloseConnection as the function that frees it.
    if (!c.Tls()) {
        SSL* session = SSL_new(context);
        if (!session) return {progress::failed, ErrorText("SSL_new: ")};
        c.SetTls(session, &CloseConnection);
        if (SSL_set_fd(session, c.Socket()) != 1) return {progress::failed, ErrorText("SSL_set_fd: ")};
        SSL_set_accept_state(session);
    }
    SSL* session = c.Tls();
    // Set again on every step because the callback can run during any of them, and cleared once
    // the handshake ends either way.
    SSL_set_ex_data(session, VerifierIndex(), verifier);
    // errno is zeroed so that a system error seen afterwards belongs to this call.
    errno = 0;
    const int result = SSL_do_handshake(session);
    if (result == 1) {
        SSL_set_ex_data(session, VerifierIndex(), nullptr);
        // The reference taken by SSL_get1_peer_certificate is freed at once; only the fact that a
        // certificate exists is used.
        if (X509* certificate = SSL_get1_peer_certificate(session)) {
            X509_free(certificate);
            long verified = SSL_get_verify_result(session);
            // Any verdict other than X509_V_OK fails the connection with the library's text for
            // it.
            if (verified != X509_V_OK)
                return {progress::failed,
                        std::string("client certificate refused: ") + X509_verify_cert_error_string(verified)};
        }
        return {progress::done, {}};
    }
    const int error = SSL_get_error(session, result);
    // A want is not a failure: the loop waits on the socket and calls again with the same SSL
    // object.
    if (error == SSL_ERROR_WANT_READ) return {progress::want_read, {}};
    if (error == SSL_ERROR_WANT_WRITE) return {progress::want_write, {}};
    SSL_set_ex_data(session, VerifierIndex(), nullptr);
    const unsigned long queued = ERR_peek_error();
    // A peer that closed or reset during the handshake is reported as closed rather than failed,
    // so Handshake notes no refusal for it.
    const bool peerGone =
        (error == SSL_ERROR_SYSCALL && queued == 0) || error == SSL_ERROR_ZERO_RETURN ||
        (ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
    if (peerGone) {
        ERR_clear_error();
        return {progress::closed, {}};
    }
    return {progress::failed, ShortReason(queued, error)};
}

socket_manager::progress ReadAvailable(connection& c, size_t limit) {
    using progress = socket_manager::progress;
    SSL* session = c.Tls();
    while (c.input.size() < limit) {
        const size_t had = c.input.size();
        // Reads in steps of at most 16 KiB until limit is buffered; for example, limit 40000 with
        // 1000 held reads 16384, 16384 and then 6232 when each read fills.
        const size_t want = limit - had < 16384 ? limit - had : 16384;
        c.input.resize(had + want);
        ERR_clear_error();
        const int n = SSL_read(session, c.input.data() + had, int(want));
        // The buffer is cut back to what arrived, so no unread space is left at its end.
        c.input.resize(had + (n > 0 ? size_t(n) : 0));
        if (n > 0) continue;
        const int error = SSL_get_error(session, n);
        ERR_clear_error();
        // A want means nothing more for now; whatever was read stays in input and the call counts
        // as done.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return progress::done;
        // A clean close_notify and a system-level failure are both taken to mean the peer is gone.
        if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) return progress::closed;
        return progress::failed;
    }
    return progress::done;
}

void CloseConnection(ssl_st* connection) noexcept {
    if (!connection) return;
    // Marking both shutdown directions done means SSL_free sends nothing and does not treat the
    // session as ended abnormally, so it stays resumable.
    SSL_set_shutdown(connection, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(connection);
}

void SendCloseNotify(ssl_st* connection) noexcept {
    if (!connection) return;
    ERR_clear_error();
    // One call sends our close_notify without waiting for the peer's; its result is ignored and
    // any errors it queued are cleared.
    SSL_shutdown(connection);
    ERR_clear_error();
}

// io_handle carries the SSL pointer, and a result of 0 or less leaves its cause in errno for the
// caller.
int Send(io_handle connection, const void* data, int length) {
    SSL* ssl = reinterpret_cast<SSL*>(connection);
    ERR_clear_error();
    int result = SSL_write(ssl, data, length);
    if (result <= 0) SetErrnoFrom(ssl, result);
    return result;
}

int Receive(io_handle connection, void* buffer, int length) {
    SSL* ssl = reinterpret_cast<SSL*>(connection);
    ERR_clear_error();
    // Same errno convention as Send: 0 with errno 0 means the peer closed cleanly.
    int result = SSL_read(ssl, buffer, length);
    if (result <= 0) SetErrnoFrom(ssl, result);
    return result;
}

} // namespace cmlib::tls
