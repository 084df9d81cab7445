#pragma once
// The TLS library calls of the TLS layer, kept out of the templates so that
// their users don't see the library's headers.
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/transfer.h"

#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;

namespace cmlib::tls {

struct context_free {
    void operator()(ssl_ctx_st* context) const noexcept;
};
using context_ptr = std::unique_ptr<ssl_ctx_st, context_free>;

struct context_settings {
    std::string certificateFile; // PEM
    std::string privateKeyFile;  // PEM, encrypted with the pass phrase
    std::string passPhrase;
    std::string caFile; // PEM, verifies clients
    bool verifyPeer = true;
    bool requireClientCertificate = false;
};

// Creates the server context (TLS 1.2 and 1.3) and loads it from the
// settings. The context is stored in `context` as soon as it exists, so a
// later failure leaves it there. Throws cmlib::exception.
void PrepareServerContext(context_ptr& context, context_settings settings);

// The session counters of a context, for the statistics block.
struct context_statistics {
    long cached, connects, connectsDone, accepts, acceptsDone, hits, misses, timeouts;
};
context_statistics Statistics(ssl_ctx_st* context);

// What the verification callback asks of the connection thread.
class client_verifier {
public:
    virtual ~client_verifier() = default;
    // Folder of the trusted client certificate copies, ending in '/'.
    virtual std::string TrustFolder() = 0;
    virtual void OnClientRejected(const char* subject, const char* path) = 0;
};

// The verification callback installed on the context: accepts a certificate
// the library refused when an identical, still valid copy of it is stored in
// the trust folder under the client's name.
int cli_verify_callback(int preverified, x509_store_ctx_st* store);

// True when name can't leave the folder it is appended to and holds no
// control character.
bool IsPlainFileName(const std::string& name);

// One non-blocking step of the server handshake on c (its TLS session is
// created by the first step). failed carries the cause in a few words (the
// library's reason, or the verification result's text); closed means the
// peer went away during the handshake, which browsers do as a matter of course.
struct handshake_step {
    socket_manager::progress result;
    std::string error;
};
handshake_step ContinueHandshake(ssl_ctx_st* context, connection& c, client_verifier* verifier);
// Appends the decrypted bytes that can be read without waiting to c.input,
// up to limit bytes in all.
socket_manager::progress ReadAvailable(connection& c, size_t limit);
// Frees a session without exchanging closing messages.
void CloseConnection(ssl_st* connection) noexcept;
// Sends the closing message once, without waiting for the peer's.
void SendCloseNotify(ssl_st* connection) noexcept;

int Send(io_handle connection, const void* data, int length);
int Receive(io_handle connection, void* buffer, int length);

} // namespace cmlib::tls
