#pragma once
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/socket_manager.h"

#include <string_view>

namespace cmlib {

// The HTTP/1.1 layer of the event loop: reads each request's header and body
// under their deadlines, refuses what it can without a thread (400, 405, 413,
// 431, 501, 505), answers "Expect: 100-continue", and has the answer made on
// a pooled thread (or on the loop for quick ones) by the service's handler.
// Connections stay open unless a side says "close" (HTTP/1.1) or does not
// say "keep-alive" (HTTP/1.0); pipelined requests are answered in order.
class http_socket_manager : public socket_manager {
protected:
    // Methods this server implements on some path; others are answered 501.
    virtual std::string_view KnownMethods() const { return "GET, HEAD"; }
    // Methods a path takes; a known one it does not take is answered 405
    // with this list as Allow.
    virtual std::string_view AllowedMethods(const http_header& /*request*/) const { return "GET, HEAD"; }
    // Whether an allowed request's body is read (and given to OnBody); a body
    // sent with any other is refused (413) unread.
    virtual bool TakesBody(const http_header& request) const {
        return request.method == "POST" || request.method == "PUT";
    }
    // True for answers quick to make (files): made on the event loop's
    // thread, without a hand-over to a pooled one.
    virtual bool AnswersInLoop(const http_header& /*request*/) const { return false; }

    void OnInput(session& s) override;
    void OnAnswerSent(session& s) override;
    void OnQueueTimeout(session& s) override;

private:
    http_socket_thr& Handler(session& s) noexcept { return static_cast<http_socket_thr&>(LoopHandler(s)); }
    // Answers status without a thread; closes after it when close is set
    // (the rest of the connection can't be framed, or a body goes unread).
    void Refuse(session& s, http_status status, std::string_view extraLines, bool close);
    void Dispatch(session& s);
};

} // namespace cmlib
