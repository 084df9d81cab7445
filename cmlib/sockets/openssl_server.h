#pragma once
// The TLS layer of the socket server templates: a listener that owns a server
// TLS context and connection threads that serve over TLS after checking the
// client's certificate.
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/openssl_support.h"
#include "cmlib/sockets/socket_error.h"
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/socket_thr.h"

#include <string>

namespace cmlib {

template <class Manager, class Thread, class Log>
class openssl_manager : public socket_manager<Manager, Thread, Log> {
public:
    ~openssl_manager() override { this->StopListeningIfActive(); }

    void SetRequireClientCertificate(bool require) noexcept { requireClientCertificate_ = require; }
    void SetVerifyPeer(bool verify) noexcept { verifyPeer_ = verify; }

protected:
    void PrepareSecurity() override {
        ReleaseSecurity();
        tls::context_settings settings;
        settings.certificateFile = GetCertificateFile();
        settings.privateKeyFile = GetPrivateKeyFile();
        settings.passPhrase = GetPassPhrase();
        settings.caFile = GetCAFile();
        settings.verifyPeer = verifyPeer_;
        settings.requireClientCertificate = requireClientCertificate_;
        tls::PrepareServerContext(context_, std::move(settings));
    }

    void ReleaseSecurity() override {
        if (context_ && this->log_) {
            tls::context_statistics s = tls::Statistics(context_.get());
            this->log_->Information(
                "\nOpenSSL stats:\n%4ld items in the session cache\n%4d client connects (SSL_connect())\n"
                "%4d client connects that finished\n%4d server connects (SSL_accept())\n"
                "%4d server connects that finished\n%4d session cache hits\n%4d session cache misses\n"
                "%4d session cache timeouts\n",
                s.cached, int(s.connects), int(s.connectsDone), int(s.accepts), int(s.acceptsDone), int(s.hits),
                int(s.misses), int(s.timeouts));
        }
        context_.reset();
    }

    void PrepareThread(Thread* thread, uint32_t /*context*/) override { thread->SetSecurityContext(context_.get()); }

    virtual std::string GetCertificateFile() = 0;
    virtual std::string GetPrivateKeyFile() = 0;
    virtual std::string GetPassPhrase() = 0;
    virtual std::string GetCAFile() = 0;

private:
    tls::context_ptr context_;
    bool requireClientCertificate_ = false;
    bool verifyPeer_ = true;
};

template <class Thread, class Log>
class openssl_thr : public socket_thr<Thread, Log>, private tls::client_verifier {
public:
    using socket_thr<Thread, Log>::socket_thr;
    ~openssl_thr() override { tls::CloseConnection(connection_); }

    // At every hand-over: the listener's context (borrowed), no connection yet.
    void SetSecurityContext(ssl_ctx_st* context) noexcept {
        context_ = context;
        connection_ = nullptr;
    }

protected:
    send_function GetSendFunction() override { return &tls::Send; }
    receive_function GetReceiveFunction() override { return &tls::Receive; }
    io_handle GetHandle() override { return connection_ ? io_handle(connection_) : kInvalidHandle; }

    bool security_handshake(int socket) override {
        connection_ = nullptr;
        try {
            connection_ = tls::AcceptClient(context_, socket, this);
            return true;
        } catch (const exception& e) {
            LogException(this->log(), CMLIB_SOCKETS_HERE, e.what());
        } catch (...) {
            LogUnknownException(this->log(), CMLIB_SOCKETS_HERE);
        }
        return false;
    }

    void OnConnectionClosed() override {
        tls::CloseConnection(connection_);
        connection_ = nullptr;
    }

    // Folder of the trusted client certificate copies, ending in '/'.
    virtual std::string GetTrustFolder() = 0;

private:
    std::string TrustFolder() override { return GetTrustFolder(); }
    void OnClientRejected(const char* subject, const char* path) override {
        if (Log* l = this->log()) l->Error("socket_manager: cli_verify_callback: Incorrect client certificat\n%s\n%s\n", subject, path);
    }

    ssl_st* connection_ = nullptr;
    ssl_ctx_st* context_ = nullptr;
};

template <class Manager, class Thread, class Log>
class https_socket_manager
    : public http_socket_managerT<Manager, Thread, Log, openssl_manager<Manager, Thread, Log>> {};

template <class Thread, class Header, class Log>
class https_socket_thr : public http_socket_thrT<Thread, Header, Log, openssl_thr<Thread, Log>> {
public:
    using http_socket_thrT<Thread, Header, Log, openssl_thr<Thread, Log>>::http_socket_thrT;
};

} // namespace cmlib
