#pragma once
// The TLS layer of the socket server templates: a listener that owns a server
// TLS context and runs each connection's handshake, checking the client's
// certificate, before a connection thread serves it over TLS.
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/openssl_support.h"
#include "cmlib/sockets/socket_error.h"
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/socket_thr.h"

#include <string>

namespace cmlib {

template <class Manager, class Thread, class Log>
class openssl_manager : public socket_manager<Manager, Thread, Log>, private tls::client_verifier {
public:
    ~openssl_manager() override { this->StopListeningIfActive(); }

    void SetRequireClientCertificate(bool require) noexcept { requireClientCertificate_ = require; }
    void SetVerifyPeer(bool verify) noexcept { verifyPeer_ = verify; }

protected:
    using typename socket_manager<Manager, Thread, Log>::progress;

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
        trustFolder_ = GetTrustFolder();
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

    // The handshake runs in the waiting room, so that a slow or silent peer
    // holds no thread; a refused client gets no thread at all.
    progress Handshake(connection& c) override {
        tls::handshake_step step = tls::ContinueHandshake(context_.get(), c, this);
        if (step.result == progress::failed) LogException(this->log_, CMLIB_SOCKETS_HERE, step.error.c_str());
        return step.result;
    }
    progress ReadInput(connection& c, size_t limit) override { return tls::ReadAvailable(c, limit); }

    virtual std::string GetCertificateFile() = 0;
    virtual std::string GetPrivateKeyFile() = 0;
    virtual std::string GetPassPhrase() = 0;
    virtual std::string GetCAFile() = 0;
    // Folder of the trusted client certificate copies, ending in '/'.
    virtual std::string GetTrustFolder() = 0;

private:
    std::string TrustFolder() override { return trustFolder_; }
    void OnClientRejected(const char* subject, const char* path) override {
        if (Log* l = this->log_)
            l->Error("socket_manager: cli_verify_callback: Incorrect client certificat\n%s\n%s\n", subject, path);
    }

    tls::context_ptr context_;
    std::string trustFolder_;
    bool requireClientCertificate_ = false;
    bool verifyPeer_ = true;
};

// Serves connections whose handshake the listener has completed.
template <class Thread, class Log>
class openssl_thr : public socket_thr<Thread, Log> {
public:
    using socket_thr<Thread, Log>::socket_thr;

protected:
    send_function GetSendFunction() override { return &tls::Send; }
    receive_function GetReceiveFunction() override { return &tls::Receive; }
    io_handle GetHandle() override {
        ssl_st* session = this->Connection().Tls();
        return session ? io_handle(session) : kInvalidHandle;
    }
    bool security_handshake(int /*socket*/) override { return this->Connection().Tls() != nullptr; }
    void OnConnectionClosing(connection& c, bool orderly) override {
        if (orderly) tls::SendCloseNotify(c.Tls());
    }
};

template <class Manager, class Thread, class Log>
class https_socket_manager : public http_socket_managerT<Manager, Thread, Log, openssl_manager<Manager, Thread, Log>> {
};

template <class Thread, class Header, class Log>
class https_socket_thr : public http_socket_thrT<Thread, Header, Log, openssl_thr<Thread, Log>> {
public:
    using http_socket_thrT<Thread, Header, Log, openssl_thr<Thread, Log>>::http_socket_thrT;
};

} // namespace cmlib
