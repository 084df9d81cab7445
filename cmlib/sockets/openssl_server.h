#pragma once
// The TLS layer: a listener that owns a server TLS context, runs each
// connection's handshake (checking the client's certificate) in its event
// loop and carries the HTTP layer's bytes over TLS.
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/openssl_support.h"
#include "cmlib/sockets/refusal_report.h"

#include <string>

namespace cmlib {

class https_socket_manager : public http_socket_manager, private tls::client_verifier {
public:
    ~https_socket_manager() override;

    void SetRequireClientCertificate(bool require) noexcept { requireClientCertificate_ = require; }
    void SetVerifyPeer(bool verify) noexcept { verifyPeer_ = verify; }

protected:
    void PrepareSecurity() override;
    void ReleaseSecurity() override;
    // A refused client gets no thread: the handshake runs in the event loop.
    progress Handshake(connection& c) override;
    progress ReadInput(connection& c, size_t limit) override;
    ssize_t WriteBytes(session& s, const void* data, size_t length, bool more) override;
    ssize_t WriteFile(session& s, int file, uint64_t offset, size_t length) override;
    void OnClosing(connection& c, bool orderly) override;
    bool IsSecure() const noexcept override { return true; }

    virtual std::string GetCertificateFile() = 0;
    virtual std::string GetPrivateKeyFile() = 0;
    virtual std::string GetPassPhrase() = 0;
    virtual std::string GetCAFile() = 0;
    // Folder of the trusted client certificate copies, ending in '/'.
    virtual std::string GetTrustFolder() = 0;

private:
    std::string TrustFolder() override { return trustFolder_; }
    void OnClientRejected(const char* subject, const char* path) override;

    tls::context_ptr context_;
    std::string trustFolder_;
    bool requireClientCertificate_ = false;
    bool verifyPeer_ = true;
    // The event loop's: the subject of the certificate refused in the
    // handshake being run, and the refusals so far.
    std::string rejectedSubject_;
    refusal_report refusals_;
};

// Handlers of a TLS listener; the TLS work is the listener's.
class https_socket_thr : public http_socket_thr {
public:
    using http_socket_thr::http_socket_thr;
};

} // namespace cmlib
