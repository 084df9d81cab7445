/*
 * Drives one connection's HTTP requests inside the event loop. OnInput consumes the input buffer
 * in a loop: it waits for a whole header, parses and checks it, then collects exactly
 * Content-Length body bytes before Dispatch answers in the loop or queues the request to a pooled
 * thread. Refuse builds status answers and marks whether the connection closes. After an answer is
 * sent, OnAnswerSent either closes or returns to idle and re-enters OnInput, so pipelined requests
 * already buffered are served in order.
 */
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_protocol.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>

namespace cmlib {

namespace {

// A handshake record is the first thing a TLS client sends.
constexpr char kTlsHandshakeRecord = 0x16;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

} // namespace

void http_socket_manager::OnInput(session& s) {
    std::string& input = s.conn.input;
    const connection_limits& limits = Effective();
    for (;;) {
        if (s.where == phase::body) {
            // Takes at most what the body still needs; bytes past it stay in input as the start of
            // the next, pipelined request.
            const size_t take = size_t(std::min<long long>(s.bodyLeft, (long long)input.size()));
            s.body.append(input, 0, take);
            input.erase(0, take);
            s.bodyLeft -= (long long)take;
            if (s.bodyLeft > 0) {
                if (s.closeAfterAnswer) {
                    Close(s, false); // the peer ended before its body did
                    return;
                }
                Watch(s, EPOLLIN);
                return;
            }
            Dispatch(s);
            return;
        }
        // With nothing buffered, the connection closes if no more input will come, and otherwise
        // waits for the next request.
        if (input.empty()) {
            if (s.closeAfterAnswer) {
                Close(s, false);
                return;
            }
            Watch(s, EPOLLIN);
            return;
        }
        // A TLS client on the plain port would wait for an answer that
        // never comes: it gets the end at once.
        if (s.firstRequest && input.front() == kTlsHandshakeRecord && !IsSecure()) {
            if (socket_log* l = log())
                l->Trace("socket_manager: %s speaks TLS on the plain port, closed\n", s.conn.Peer());
            Close(s, false);
            return;
        }
        // The header deadline starts with a request's first byte, not when the connection went
        // idle.
        if (s.where == phase::idle) SetPhase(s, phase::header, limits.headerMs);
        const size_t end = http::HeaderEnd(input);
        // A complete header longer than maxHeaderBytes, or unfinished input that already fills the
        // limit, gets 431 and a close. Otherwise the header is incomplete and more input is
        // awaited.
        if (end == 0 || end > limits.maxHeaderBytes) {
            if (end != 0 || input.size() >= limits.maxHeaderBytes) {
                Refuse(s, http_status::header_fields_too_large, {}, true);
            } else if (s.closeAfterAnswer) {
                Close(s, false);
            } else {
                Watch(s, EPOLLIN);
            }
            return;
        }
        s.request.clear();
        const int status = http::ParseHeader(std::string_view(input.data(), end), s.request);
        // Header bytes leave input before any refusal, so input now starts at the body or at the
        // next request.
        input.erase(0, end);
        s.firstRequest = false;
        if (status != 0) {
            // Parse failures close, because where any body ends is not known.
            Refuse(s, http::StatusOf(status), {}, true);
            return;
        }
        const http_header& request = s.request;
        // A Content-Length of 0, or none at all, means no body follows.
        const bool hasBody = request.content_length > 0;
        if (!http::HasToken(KnownMethods(), request.method, http::letter_case::exact)) {
            // Only a request with a body is closed here, since its unread body bytes would
            // otherwise be read as the next request.
            Refuse(s, http_status::not_implemented, {}, hasBody);
            return;
        }
        if (const std::string_view allowed = AllowedMethods(request);
            !http::HasToken(allowed, request.method, http::letter_case::exact)) {
            std::string allow = "Allow: ";
            allow.append(allowed);
            allow += "\r\n";
            Refuse(s, http_status::method_not_allowed, allow, hasBody);
            return;
        }
        // A body too large, or one this request may not carry, is refused before any of it is
        // read.
        if (hasBody && (!TakesBody(request) || request.content_length > limits.maxBodyBytes)) {
            Refuse(s, http_status::payload_too_large, {}, true);
            return;
        }
        if (!hasBody) {
            Dispatch(s);
            return;
        }
        // 100 Continue is sent only when no body bytes came with the header.
        if (request.expect_continue && input.empty()) {
            // Tiny and first on an idle connection: it fits the socket's buffer.
            if (WriteBytes(s, kContinue.data(), kContinue.size(), false) != ssize_t(kContinue.size())) {
                Close(s, false);
                return;
            }
        }
        // The loop continues into the body phase with whatever input followed the header.
        s.body.clear();
        s.bodyLeft = request.content_length;
        // A deadline for the whole body, not for each piece of it.
        SetPhase(s, phase::body, limits.bodyMs);
    }
}

void http_socket_manager::Refuse(session& s, http_status status, std::string_view extraLines, bool close) {
    if (close) s.closeAfterAnswer = s.lingerOnClose = true;
    // Keep-alive survives a refusal only when the request asked for it and nothing marked the
    // connection to close.
    const bool keepAlive = !s.closeAfterAnswer && s.request.keep_alive;
    // HEAD gets the status header without a body.
    s.answer = Handler(s).StatusAnswer(status, extraLines, keepAlive, s.request.method != "HEAD");
    if (Watch(s, 0)) StartAnswer(s);
}

void http_socket_manager::Dispatch(session& s) {
    http_header& request = s.request;
    // A keepAliveMs of 0 turns keep-alive off for every request.
    if (Effective().keepAliveMs == 0 || s.closeAfterAnswer) request.keep_alive = false;
    // Answered at once: the watch stays as it is, for the next request.
    if (AnswersInLoop(request)) {
        s.answer = Handler(s).Serve(request, s.body);
        s.body.clear();
        StartAnswer(s);
        return;
    }
    if (!Watch(s, 0)) return;
    // The request is copied and the body moved into the task, so the pooled thread works on its
    // own data rather than the session's.
    Queue(s, [request, body = std::move(s.body)](socket_thr& handler, http_answer& answer) mutable {
        answer = static_cast<http_socket_thr&>(handler).Serve(request, body);
    });
    // Clearing after the move leaves s.body in a known empty state.
    s.body.clear();
}

void http_socket_manager::OnAnswerSent(session& s) {
    if (!s.answer.keepAlive) {
        CloseAfterAnswer(s);
        return;
    }
    // The idle phase runs with the keep-alive deadline before re-entering the input loop.
    SetPhase(s, phase::idle, Effective().keepAliveMs);
    OnInput(s); // a pipelined request may be here already
}

void http_socket_manager::OnQueueTimeout(session& s) {
    // A queue timeout always closes after its 503, whatever the request asked for.
    s.closeAfterAnswer = true;
    s.answer = Handler(s).StatusAnswer(http_status::service_unavailable, "Retry-After: 5\r\n", false,
                                       s.request.method != "HEAD");
    StartAnswer(s);
}

} // namespace cmlib
