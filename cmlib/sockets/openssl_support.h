#pragma once
// The TLS library calls of the TLS layer, kept out of the templates so that
// their users don't see the library's headers.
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
    std::string certificateFile;  // PEM
    std::string privateKeyFile;   // PEM, encrypted with the pass phrase
    std::string passPhrase;
    std::string caFile;           // PEM, verifies clients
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

// True when name can't leave the folder it is appended to.
bool IsPlainFileName(const std::string& name);

// The server handshake on socket. Returns the connection; throws
// cmlib::exception with the library's text when the client may not be served.
ssl_st* AcceptClient(ssl_ctx_st* context, int socket, client_verifier* verifier);
// Frees a connection without exchanging closing messages (the socket is gone).
void CloseConnection(ssl_st* connection) noexcept;

int Send(io_handle connection, const void* data, int length);
int Receive(io_handle connection, void* buffer, int length);

} // namespace cmlib::tls
