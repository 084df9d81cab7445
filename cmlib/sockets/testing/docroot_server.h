#pragma once
// Listeners that serve a document root over HTTP or HTTPS, for the tests,
// the fuzz target and the benchmark server. Files are answered on the event
// loop; paths beginning with "slow/" are answered by a pooled thread after
// slowMs, and "upload" takes POST bodies (answered with their length), so
// that the tests reach the pool, queued requests and request bodies.
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"
#include "cmlib/sockets/testing/memory_log.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace cmlib::testing {

struct docroot_settings {
    std::string documentRoot; // ending in '/'
    std::string serverName = "Glasspane test server";
    uint32_t slowMs = 0; // how long a "slow/" answer takes
    // HTTPS only
    std::string certificateFile;
    std::string privateKeyFile;
    std::string passPhrase;
    std::string caFile;
    std::string trustFolder; // ending in '/'
};

template <class Base>
class docroot_thr final : public Base {
public:
    docroot_thr(socket_manager* owner, const docroot_settings& settings) : Base(owner), settings_(settings) {}

    const std::string& GetDocumentRoot() override { return settings_.documentRoot; }
    const std::string& GetServerName() override { return settings_.serverName; }

protected:
    bool OnBody(http_header& /*header*/, const std::string& body) override {
        received_ = body.size();
        return true;
    }
    void Respond(http_header& header, bool sendBody) override {
        if (header.method == "POST") {
            // A request without a body is not shown to OnBody: the count is
            // this request's only, whichever request this thread served before.
            std::string text = std::to_string(std::exchange(received_, 0)) + " bytes\n";
            if (this->SendResponseHeader(http_status::ok, text.size(), header.keep_alive, "text/plain", {}))
                this->SendBytes(std::move(text));
            return;
        }
        if (header.url.starts_with("slow/")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_.slowMs));
            header.url.erase(0, 5);
        }
        Base::Respond(header, sendBody);
    }

private:
    const docroot_settings& settings_;
    size_t received_ = 0;
};

template <class Base, class Thread>
class docroot_manager_base : public Base {
public:
    explicit docroot_manager_base(docroot_settings settings) : settings_(std::move(settings)) {}
    const docroot_settings& Settings() const noexcept { return settings_; }

protected:
    std::unique_ptr<socket_thr> CreateThread() override { return std::make_unique<Thread>(this, settings_); }
    std::string_view KnownMethods() const override { return "GET, HEAD, POST"; }
    std::string_view AllowedMethods(const http_header& request) const override {
        return request.url.starts_with("upload") ? "POST" : "GET, HEAD";
    }
    bool AnswersInLoop(const http_header& request) const override {
        return !request.url.starts_with("slow/") && request.method != "POST";
    }

    docroot_settings settings_;
};

using docroot_http_thr = docroot_thr<http_socket_thr>;
using docroot_https_thr = docroot_thr<https_socket_thr>;

class docroot_http_manager final : public docroot_manager_base<http_socket_manager, docroot_http_thr> {
public:
    using docroot_manager_base::docroot_manager_base;
    ~docroot_http_manager() override { StopListeningIfActive(); }
};

class docroot_https_manager final : public docroot_manager_base<https_socket_manager, docroot_https_thr> {
public:
    explicit docroot_https_manager(docroot_settings settings) : docroot_manager_base(std::move(settings)) {
        SetRequireClientCertificate(true);
    }
    ~docroot_https_manager() override { StopListeningIfActive(); }

protected:
    std::string GetCertificateFile() override { return settings_.certificateFile; }
    std::string GetPrivateKeyFile() override { return settings_.privateKeyFile; }
    std::string GetPassPhrase() override { return settings_.passPhrase; }
    std::string GetCAFile() override { return settings_.caFile; }
    std::string GetTrustFolder() override { return settings_.trustFolder; }
};

} // namespace cmlib::testing
