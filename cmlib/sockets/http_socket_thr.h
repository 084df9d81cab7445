#pragma once
#include "cmlib/sockets/docroot_file.h"
#include "cmlib/sockets/http_header.h"
#include "cmlib/sockets/http_protocol.h"
#include "cmlib/sockets/socket_error.h"
#include "cmlib/sockets/socket_thr.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <climits>
#include <memory>
#include <string>

namespace cmlib {

// A small HTTP/1.1 server on a connection thread: answers the requests that
// have arrived (in order, pipelined ones too) with files from the document
// root, then hands a kept-alive connection back to the listener to wait for
// its next request. Base is socket_thr or openssl_thr.
template <class Thread, class Header, class Log, class Base>
class http_socket_thrT : public Base {
public:
    static constexpr size_t kBodyChunkSize = 32768;

    explicit http_socket_thrT(thread_pool<Thread, Log>* owner)
        : Base(owner), contentTypes_(http::ContentTypeTable()), statusLines_(http::StatusTable()) {}

    // Whatever the timeout asked, waits up to 5000 ms: the connection is shut
    // down first, so the thread ends at once unless a handler is stuck.
    void Stop(uint32_t /*timeoutMs*/) override {
        this->RequestStop();
        CLiteThreadWrapper::Stop(5000);
        this->StopFinished();
    }

protected:
    // Folder the files are served from, ending in '/'.
    virtual const std::string& GetDocumentRoot() = 0;
    virtual const std::string& GetServerName() = 0;
    // Request body bytes; returns false to stop reading. Discards them here.
    virtual bool OnBody(Header& /*header*/, const char* /*data*/, size_t /*length*/) { return true; }
    // Keep-alive: how long a connection may stay idle between requests; 0
    // answers one request per connection.
    virtual uint32_t GetIdleTimeout() { return this->Limits().keepAliveMs; }
    // Makes sure the connection's input starts with a whole request header
    // and returns its length; 0 when none comes (closed, timed out, too large).
    virtual size_t ReadHeader();
    // 0, or the status code to answer with (see http::ParseHeader).
    virtual int ParseHeader(std::string_view text, Header& header) { return http::ParseHeader(text, header); }
    // The request body, passed to OnBody; false when it did not arrive whole.
    virtual bool ReadBody(Header& header);
    virtual void Dispatch(Header& header);
    virtual void Respond(Header& header, bool sendBody);
    // One request; returns whether the connection stays open.
    virtual bool ProcessRequest(bool wait);

    void DoFullWork() override;

    // contentType null: the type of the path's extension.
    void SendFile(const std::string& path, bool sendBody, const char* extraLines, bool keepAlive,
                  const char* contentType = nullptr);
    // The same for a file opened already (invalid: not found); path names its type.
    void SendOpenedFile(platform::UniqueFd file, std::string_view path, bool sendBody, const char* extraLines,
                        bool keepAlive, const char* contentType = nullptr);
    // The document root's page for code, or a line of text when it has none.
    void SendStatusPage(const char* code, const char* extraLines, bool keepAlive);
    // Formats and sends a response header. True when it was sent.
    bool SendResponseHeader(const char* status, long long length, bool keepAlive, const char* contentType,
                            const char* extraLines);
    // SendAll over the connection, aborted by a stop request. 0 or an error number.
    int SendBytes(const void* data, size_t length) {
        const int error = SendAll(this->GetHandle(), data, length, this, &StopAwareProgress, this->GetSendFunction());
        if (error != 0) sendFailed_ = true;
        return error;
    }
    // False once the thread is asked to stop (its Stop sets the kill event).
    static bool StopAwareProgress(void* context, int /*kind*/, uint64_t /*done*/, uint64_t /*total*/) {
        return !static_cast<http_socket_thrT*>(context)->StopRequested();
    }
    const char* StatusText(const char* code) const {
        auto found = statusLines_.find(std::string_view(code));
        return found == statusLines_.end() ? "" : found->second.c_str();
    }

    const std::string version_ = "HTTP/1.1";
    const http::text_map contentTypes_;
    const http::text_map statusLines_;

private:
    // Streams size bytes of file after its header, never holding it whole.
    void StreamFile(int file, long long size);

    static constexpr size_t kSendfileStep = 1 << 18; // stop requests are noticed between steps
    static constexpr size_t kFileBlockSize = 16384;  // one TLS record

    bool sendFailed_ = false; // in the current request
    Header header_;           // reused for every request of this thread
    std::string statusPath_;
    std::unique_ptr<char[]> fileBlock_;
};

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::DoFullWork() {
    const uint32_t idleMs = GetIdleTimeout();
    if (idleMs == 0) {
        ProcessRequest(false);
        return;
    }
    for (;;) {
        if (!ProcessRequest(true) || this->StopRequested()) return;
        const std::string& input = this->Connection().input;
        if (http::HeaderEnd(input) != 0) continue; // pipelined: answered in order
        if (this->CanKeepWaiting()) {
            this->KeepWaiting();
            return;
        }
        // No listener takes the connection back: wait for the next request here.
        if (!input.empty()) continue;
        const int timeoutMs = idleMs > uint32_t(INT_MAX) ? -1 : int(idleMs);
        int woken = platform::WaitReadableOrEvent(this->Socket(), this->KillEvent(), timeoutMs);
        if (woken == 1 || woken == platform::kWaitTimeout) return;
        if (woken == platform::kWaitFailed) throw exception(SocketErrorText(-1));
    }
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::ProcessRequest(bool wait) {
    sendFailed_ = false;
    const size_t headerLength = ReadHeader();
    if (headerLength == 0) return false;
    std::string& input = this->Connection().input;
    Header& header = header_;
    header.clear();
    const int status = ParseHeader(std::string_view(input.data(), headerLength), header);
    input.erase(0, headerLength);
    if (status != 0) {
        // The rest of the connection can't be framed any more.
        char code[8];
        std::snprintf(code, sizeof code, "%03d", status);
        SendStatusPage(code, "", false);
        return false;
    }
    if (!wait) header.keep_alive = false;
    if (header.content_length > this->Limits().maxBodyBytes) {
        SendStatusPage("413", "", false);
        return false;
    }
    if (header.content_length > 0 && !ReadBody(header)) return false;
    Dispatch(header);
    if (sendFailed_) return false;
    this->EndedOrderly();
    return header.keep_alive;
}

template <class Thread, class Header, class Log, class Base>
size_t http_socket_thrT<Thread, Header, Log, Base>::ReadHeader() {
    std::string& input = this->Connection().input;
    const size_t limit = this->Limits().maxHeaderBytes;
    for (;;) {
        const size_t end = http::HeaderEnd(input);
        if (end != 0 && end <= limit) return end;
        if (end != 0 || input.size() >= limit) {
            SendStatusPage("431", "", false);
            return 0;
        }
        const size_t had = input.size();
        const size_t want = limit - had < kBodyChunkSize ? limit - had : kBodyChunkSize;
        input.resize(had + want);
        const int received = this->GetReceiveFunction()(this->GetHandle(), input.data() + had, int(want));
        input.resize(had + (received > 0 ? size_t(received) : 0));
        if (received <= 0) return 0; // closed, failed or timed out
    }
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::ReadBody(Header& header) {
    long long remaining = header.content_length;
    std::string& input = this->Connection().input;
    if (!input.empty()) {
        const size_t arrived = remaining < (long long)input.size() ? size_t(remaining) : input.size();
        const bool more = OnBody(header, input.data(), arrived);
        input.erase(0, arrived);
        remaining -= (long long)arrived;
        if (!more) return remaining == 0;
    }
    char chunk[kBodyChunkSize];
    while (remaining > 0) {
        size_t want = remaining < (long long)sizeof chunk ? size_t(remaining) : sizeof chunk;
        size_t got = 0;
        if (ReceiveAll(this->GetHandle(), chunk, want, nullptr, nullptr, this->GetReceiveFunction(), got) != 0)
            return false;
        if (got == 0) return false;
        remaining -= (long long)got;
        if (!OnBody(header, chunk, got)) return remaining == 0;
    }
    return true;
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::Dispatch(Header& header) {
    if (header.method == "GET") {
        Respond(header, true);
    } else if (header.method == "HEAD") {
        Respond(header, false);
    } else {
        header.url = "501.html";
        Respond(header, true);
    }
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::Respond(Header& header, bool sendBody) {
    if (header.url.empty()) header.url = "index.html";
    if (http::HasParentSegment(header.url)) {
        SendStatusPage("404", "", false);
        return;
    }
    // Links that lead out of the document root are not followed either.
    SendOpenedFile(http::OpenInsideRoot(GetDocumentRoot(), header.url), header.url, sendBody, "", header.keep_alive);
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::SendFile(const std::string& path, bool sendBody,
                                                           const char* extraLines, bool keepAlive,
                                                           const char* contentType) {
    SendOpenedFile(platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), path, sendBody,
                   extraLines, keepAlive, contentType);
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::SendOpenedFile(platform::UniqueFd file, std::string_view path,
                                                                 bool sendBody, const char* extraLines, bool keepAlive,
                                                                 const char* contentType) {
    struct stat info {};
    // Only regular files: a folder or a pipe in the document root is "not found".
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SendStatusPage("404", "", false);
        return;
    }
    const long long size = info.st_size;
    if (!contentType) contentType = http::ContentTypeOf(contentTypes_, path);
    if (!SendResponseHeader(StatusText("200"), size, keepAlive, contentType, extraLines)) return;
    if (sendBody && size > 0) StreamFile(file.get(), size);
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::SendStatusPage(const char* code, const char* extraLines,
                                                                 bool keepAlive) {
    statusPath_ = GetDocumentRoot();
    statusPath_ += code;
    statusPath_ += ".html";
    platform::UniqueFd file(::open(statusPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    long long size = 0;
    if (file && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = info.st_size;
        if (!SendResponseHeader(StatusText(code), size, keepAlive, "text/html", extraLines)) return;
        StreamFile(file.get(), size);
        return;
    }
    // No page of its own: the status line says it, for people as for programs.
    std::string text = StatusText(code);
    text += "\n";
    if (!SendResponseHeader(StatusText(code), (long long)text.size(), keepAlive, "text/plain", extraLines)) return;
    SendBytes(text.data(), text.size());
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::SendResponseHeader(const char* status, long long length,
                                                                     bool keepAlive, const char* contentType,
                                                                     const char* extraLines) {
    char text[1024];
    size_t n = http::FormatResponseHeader(text, sizeof text, version_.c_str(), status, GetServerName().c_str(), length,
                                          keepAlive, contentType, extraLines);
    return SendBytes(text, n) == 0;
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::StreamFile(int file, long long size) {
    if (this->GetSendFunction() == &PlainSocketSend) {
        // Plain connections: the kernel copies file pages straight to the socket.
        off_t offset = 0;
        while (offset < size) {
            if (!StopAwareProgress(this, kProgressSending, uint64_t(offset), uint64_t(size))) return;
            size_t step = size - offset < (long long)kSendfileStep ? size_t(size - offset) : kSendfileStep;
            ssize_t sent = ::sendfile(this->Socket(), file, &offset, step);
            if (sent > 0) continue;
            if (sent < 0 && errno == EINTR) continue;
            // The file shrank, the peer is gone or stopped reading for the
            // send time-out (EAGAIN on a socket with SO_SNDTIMEO).
            sendFailed_ = true;
            return;
        }
        return;
    }
    if (!fileBlock_) fileBlock_ = std::make_unique<char[]>(kFileBlockSize);
    long long left = size;
    while (left > 0) {
        size_t want = left < (long long)kFileBlockSize ? size_t(left) : kFileBlockSize;
        ssize_t got = ::read(file, fileBlock_.get(), want);
        if (got <= 0) {
            sendFailed_ = true;
            return;
        }
        if (SendBytes(fileBlock_.get(), size_t(got)) != 0) return;
        left -= got;
    }
}

} // namespace cmlib
