#pragma once
// Listeners that serve a document root over HTTP or HTTPS, for the tests,
// the fuzz target and the benchmark server.
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"
#include "cmlib/sockets/testing/memory_log.h"

#include <string>

namespace cmlib::testing {

struct docroot_settings {
    std::string documentRoot; // ending in '/'
    std::string serverName = "Glasspane test server";
    // HTTPS only
    std::string certificateFile;
    std::string privateKeyFile;
    std::string passPhrase;
    std::string caFile;
    std::string trustFolder; // ending in '/'
};

class docroot_http_manager;
class docroot_https_manager;

class docroot_http_thr final : public http_socket_thr<docroot_http_thr, http_header, memory_log> {
public:
    explicit docroot_http_thr(thread_pool<docroot_http_thr, memory_log>* owner);
    docroot_http_thr(thread_pool<docroot_http_thr, memory_log>* owner, const docroot_settings& settings)
        : http_socket_thr(owner), settings_(settings) {}

    const std::string& GetDocumentRoot() override { return settings_.documentRoot; }
    const std::string& GetServerName() override { return settings_.serverName; }

    // Serves a connection on the calling thread, as a pooled thread would
    // after a hand-over (the fuzz target drives the request path this way).
    void ServeHere(int socket, memory_log* log) {
        Attach(log, socket, "127.0.0.1");
        ServeConnection();
    }

private:
    const docroot_settings& settings_;
};

class docroot_http_manager final : public http_socket_manager<docroot_http_manager, docroot_http_thr, memory_log> {
public:
    explicit docroot_http_manager(docroot_settings settings) : settings_(std::move(settings)) {}
    ~docroot_http_manager() override { StopListeningIfActive(); }
    const docroot_settings& Settings() const noexcept { return settings_; }

private:
    docroot_settings settings_;
};

inline docroot_http_thr::docroot_http_thr(thread_pool<docroot_http_thr, memory_log>* owner)
    : docroot_http_thr(owner, static_cast<docroot_http_manager*>(owner)->Settings()) {}

class docroot_https_thr final : public https_socket_thr<docroot_https_thr, http_header, memory_log> {
public:
    explicit docroot_https_thr(thread_pool<docroot_https_thr, memory_log>* owner);

    const std::string& GetDocumentRoot() override { return settings_.documentRoot; }
    const std::string& GetServerName() override { return settings_.serverName; }

private:
    const docroot_settings& settings_;
};

class docroot_https_manager final : public https_socket_manager<docroot_https_manager, docroot_https_thr, memory_log> {
public:
    explicit docroot_https_manager(docroot_settings settings) : settings_(std::move(settings)) {
        SetRequireClientCertificate(true);
    }
    ~docroot_https_manager() override { StopListeningIfActive(); }
    const docroot_settings& Settings() const noexcept { return settings_; }

protected:
    std::string GetCertificateFile() override { return settings_.certificateFile; }
    std::string GetPrivateKeyFile() override { return settings_.privateKeyFile; }
    std::string GetPassPhrase() override { return settings_.passPhrase; }
    std::string GetCAFile() override { return settings_.caFile; }
    std::string GetTrustFolder() override { return settings_.trustFolder; }

private:
    docroot_settings settings_;
};

inline docroot_https_thr::docroot_https_thr(thread_pool<docroot_https_thr, memory_log>* owner)
    : https_socket_thr(owner), settings_(static_cast<docroot_https_manager*>(owner)->Settings()) {}

} // namespace cmlib::testing
