#pragma once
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

// A small HTTP/1.1 server on a connection thread: reads one request header
// per receive, answers GET and HEAD with files from the document root and
// loops while the client asks for keep-alive. Base is socket_thr or openssl_thr.
template <class Thread, class Header, class Log, class Base>
class http_socket_thrT : public Base {
public:
    static constexpr size_t kHeaderBufferSize = 1024;  // a request header must fit in 1023 bytes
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
    virtual uint32_t GetIdleTimeout() { return 0xFFFFFFFFu; }
    virtual bool ReadHeader(char* buffer, size_t size, const char*& bodyStart, size_t& bodyLength);
    virtual bool ParseHeader(const char* text, Header& header) { return http::ParseHeader(text, header); }
    virtual void ReadBody(Header& header, const char* bodyStart, size_t bodyLength);
    virtual void Dispatch(Header& header);
    virtual void Respond(Header& header, bool sendBody);
    // One request; returns whether the connection stays open.
    virtual bool ProcessRequest(bool wait);

    void DoFullWork() override;

    void SendFile(const std::string& path, bool sendBody, const char* extraLines, bool keepAlive);
    void SendStatusPage(const char* code, const char* extraLines, bool keepAlive);
    // Formats and sends a response header. True when it was sent.
    bool SendResponseHeader(const char* status, long long length, bool keepAlive, const char* contentType,
                            const char* extraLines);
    // SendAll over the connection, aborted by a stop request. 0 or an error number.
    int SendBytes(const void* data, size_t length) {
        return SendAll(this->GetHandle(), data, length, this, &StopAwareProgress, this->GetSendFunction());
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

    static constexpr size_t kSendfileStep = 1 << 18;   // stop requests are noticed between steps
    static constexpr size_t kFileBlockSize = 16384;  // one TLS record

    Header header_;        // reused for every request of this thread
    std::string path_;
    std::string statusPath_;
    std::unique_ptr<char[]> fileBlock_;
};

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::DoFullWork() {
    const uint32_t seconds = GetIdleTimeout() / 1000;
    if (seconds == 0) {
        ProcessRequest(false);
        return;
    }
    const int timeoutMs = seconds > uint32_t(INT_MAX / 1000) ? -1 : int(seconds * 1000);
    bool keep = true;
    while (keep) {
        int woken = platform::WaitReadableOrEvent(this->Socket(), this->KillEvent(), timeoutMs);
        if (woken == 1) return;  // stop request
        if (woken == platform::kWaitFailed) throw exception(SocketErrorText(-1));
        if (woken == platform::kWaitTimeout) return;
        keep = ProcessRequest(true);
    }
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::ProcessRequest(bool wait) {
    char buffer[kHeaderBufferSize];
    const char* bodyStart = nullptr;
    size_t bodyLength = 0;
    if (!ReadHeader(buffer, sizeof buffer, bodyStart, bodyLength)) return false;
    Header& header = header_;
    header.clear();
    if (!ParseHeader(buffer, header)) {
        SendStatusPage("400", "", false);
        return false;
    }
    if (!wait) header.keep_alive = false;
    if (header.content_length > 0) ReadBody(header, bodyStart, bodyLength);
    Dispatch(header);
    return header.keep_alive;
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::ReadHeader(char* buffer, size_t size, const char*& bodyStart,
                                                             size_t& bodyLength) {
    int received = this->GetReceiveFunction()(this->GetHandle(), buffer, int(size - 1));
    if (received <= 0) return false;
    buffer[received] = '\0';
    return http::SplitHeader(buffer, size_t(received), bodyStart, bodyLength);
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::ReadBody(Header& header, const char* bodyStart, size_t bodyLength) {
    long long remaining = header.content_length;
    if (bodyStart && bodyLength > 0) {
        if (!OnBody(header, bodyStart, bodyLength)) return;
        remaining -= (long long)bodyLength;
    }
    char chunk[kBodyChunkSize];
    while (remaining > 0) {
        size_t want = remaining < (long long)sizeof chunk ? size_t(remaining) : sizeof chunk;
        size_t got = 0;
        if (ReceiveAll(this->GetHandle(), chunk, want, nullptr, nullptr, this->GetReceiveFunction(), got) != 0) return;
        if (got == 0 || !OnBody(header, chunk, got)) return;
        remaining -= (long long)got;
    }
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
    path_ = GetDocumentRoot();
    path_ += header.url;
    SendFile(path_, sendBody, "", header.keep_alive);
}

template <class Thread, class Header, class Log, class Base>
void http_socket_thrT<Thread, Header, Log, Base>::SendFile(const std::string& path, bool sendBody,
                                                           const char* extraLines, bool keepAlive) {
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // Only regular files: a folder or a pipe in the document root is "not found".
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SendStatusPage("404", "", false);
        return;
    }
    const long long size = info.st_size;
    if (!SendResponseHeader(StatusText("200"), size, keepAlive, http::ContentTypeOf(contentTypes_, path), extraLines))
        return;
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
    if (file && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) size = info.st_size;
    if (!SendResponseHeader(StatusText(code), size, keepAlive, "text/html", extraLines)) return;
    if (size > 0) StreamFile(file.get(), size);
}

template <class Thread, class Header, class Log, class Base>
bool http_socket_thrT<Thread, Header, Log, Base>::SendResponseHeader(const char* status, long long length,
                                                                     bool keepAlive, const char* contentType,
                                                                     const char* extraLines) {
    char text[1024];
    size_t n = http::FormatResponseHeader(text, sizeof text, version_.c_str(), status, GetServerName().c_str(),
                                          length, keepAlive, contentType, extraLines);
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
            if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;  // the file shrank or the peer is gone
        }
        return;
    }
    if (!fileBlock_) fileBlock_ = std::make_unique<char[]>(kFileBlockSize);
    long long left = size;
    while (left > 0) {
        size_t want = left < (long long)kFileBlockSize ? size_t(left) : kFileBlockSize;
        ssize_t got = ::read(file, fileBlock_.get(), want);
        if (got <= 0) return;
        if (SendBytes(fileBlock_.get(), size_t(got)) != 0) return;
        left -= got;
    }
}

} // namespace cmlib
