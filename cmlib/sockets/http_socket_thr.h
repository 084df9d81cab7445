#pragma once
#include "cmlib/sockets/http_answer.h"
#include "cmlib/sockets/http_header.h"
#include "cmlib/sockets/http_status.h"
#include "cmlib/sockets/socket_thr.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cmlib {

// Produces HTTP answers: files from the document root, status pages, and
// whatever a service's Respond makes. Everything here fills the answer the
// event loop then sends; nothing waits for a peer.
class http_socket_thr : public socket_thr {
public:
    using socket_thr::socket_thr;

    // Folder the files are served from, ending in '/'.
    virtual const std::string& GetDocumentRoot() = 0;
    virtual const std::string& GetServerName() = 0;

    // The answer to one request (its body, when it takes one, whole in body).
    // A HEAD request gets the fields a GET would, without the body.
    http_answer Serve(http_header& header, std::string& body);
    // A status page answer (from the event loop: refusals, time-outs).
    http_answer StatusAnswer(http_status status, std::string_view extraLines, bool keepAlive, bool sendBody = true);
    // Opens the document root.
    void Prepare() override { RootFolder(); }

protected:
    // A request body, whole, before Respond; false refuses it (400).
    virtual bool OnBody(http_header& /*header*/, const std::string& /*body*/) { return true; }
    // Fills the answer; by default with the file the path names.
    virtual void Respond(http_header& header, bool sendBody);

    // The answer being made.
    http_answer& Answer() noexcept { return answer_; }
    // A file (invalid: not found) as the answer, with Range answered; path
    // names its type unless contentType is given.
    void SendOpenedFile(platform::UniqueFd file, std::string_view path, const http_header& header,
                        std::string_view extraLines = {}, const char* contentType = nullptr);
    // The document root's page for status, or a line of text when it has none.
    void SendStatusPage(http_status status, std::string_view extraLines, bool keepAlive);
    // The answer's header; false (logged, the answer becomes a 500) when a
    // field is malformed or the header too long.
    bool SendResponseHeader(http_status status, uint64_t length, bool keepAlive, const char* contentType,
                            std::string_view extraLines);
    // The body from memory: copied, or kept alive by owner until sent.
    void SendBytes(std::string bytes);
    void SendBytes(const void* data, size_t size, std::shared_ptr<const void> owner);
    // Kept until the answer has been sent (a memory budget's share).
    void HoldUntilSent(std::shared_ptr<void> hold) { answer_.hold = std::move(hold); }
    // After the answer, the connection leaves the core for good and is given
    // to taker on the event loop's thread (see README: hand-over).
    void HandOverConnection(connection_taker taker) { answer_.takeOver = std::move(taker); }

private:
    // The document root's folder, opened again when the root has changed;
    // -1 when it can't be opened.
    int RootFolder();

    bool headOnly_ = false; // the request is HEAD: bodies are not kept
    http_answer answer_;
    std::string statusPath_;
    // The document root, kept open for the next request.
    platform::UniqueFd rootFolder_;
    std::string rootPath_;
};

} // namespace cmlib
