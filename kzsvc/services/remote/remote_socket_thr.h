#pragma once
#include "cmlib/env/module_environment.h"
#include "cmlib/env/resources.h"
#include "cmlib/log/glasspane_log.h"
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"
#include "image/format.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/remote/installation.h"
#include "kzsvc/services/remote/screenshot_image.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <string>

namespace kzsvc {

// The remote service's connection thread: answers a path beginning with
// "screenshot" with a fresh picture of the screen and serves every other
// path from its document root. Base is the plain or the TLS HTTP layer.
template <class Thread, class Base>
class kzremote_socket_thrT : public Base {
public:
    explicit kzremote_socket_thrT(cmlib::thread_pool<Thread, glasspane::CLog>* owner) : Base(owner) {
        cmlib::CModuleEnvironment environment(nullptr, std::string(cmlib::kEnvironmentKey).c_str());
        cmlib::CreateFolderPath(environment.EtcFolder);
        documentRoot_ = DocumentRoot(environment);
        serverName_ = cmlib::res::ResourceInstance().StringOr(ids::kRemoteName, "kzremotesvc");
    }

    const std::string& GetDocumentRoot() override { return documentRoot_; }
    const std::string& GetServerName() override { return serverName_; }

protected:
    void Respond(cmlib::http_header& r, bool sendBody) override {
        if (!IsScreenshotPath(r.url)) {
            Base::Respond(r, sendBody);
            return;
        }
        const screenshot_request request = ReadScreenshotRequest(r.url, r.query);
        if (sendBody) {
            const screenshot_answer answer = AnswerScreenshot(request, answer_);
            glasspane::CLog* log = this->log();
            if (answer.captured) {
                if (!answer.fallbackReason.empty() && log && FirstFallbackFrom(request.format))
                    log->Warning("kzremotesvc: %s; answering with BMP\n", answer.fallbackReason.c_str());
                if (this->SendResponseHeader(this->StatusText("200"), (long long)answer_.size(), false,
                                             glasspane::image::MediaType(answer.format), "Cache-Control: no-cache\r\n"))
                    this->SendBytes(answer_.data(), answer_.size());
                answer_.ReleaseAbove(kKeptAnswerBytes);
            } else {
                const std::string why = answer.failure.empty() ? NoScreenshotReason(answer.error) : answer.failure;
                if (log) log->Warning("kzremotesvc: no screenshot: %s\n", why.c_str());
                // The reason, not a page: a client (or its user) learns what to change.
                const std::string body = "no screenshot: " + why + "\n";
                if (this->SendResponseHeader(this->StatusText("503"), (long long)body.size(), false,
                                             "text/plain; charset=utf-8",
                                             "Retry-After: 5\r\nCache-Control: no-cache\r\n"))
                    this->SendBytes(body.data(), body.size());
            }
        }
        r.keep_alive = false;
    }

private:
    // An answer this large (a zoomed BMP) is not kept for the thread's next one.
    static constexpr size_t kKeptAnswerBytes = size_t(8) << 20;

    glasspane::image::ByteBuffer answer_;
    std::string documentRoot_;
    std::string serverName_;
};

class kzremote_socket_thr final
    : public kzremote_socket_thrT<kzremote_socket_thr,
                                  cmlib::http_socket_thr<kzremote_socket_thr, cmlib::http_header, glasspane::CLog>> {
public:
    using kzremote_socket_thrT::kzremote_socket_thrT;
};

class kzremotes_socket_thr final
    : public kzremote_socket_thrT<kzremotes_socket_thr,
                                  cmlib::https_socket_thr<kzremotes_socket_thr, cmlib::http_header, glasspane::CLog>> {
public:
    using kzremote_socket_thrT::kzremote_socket_thrT;
};

} // namespace kzsvc
