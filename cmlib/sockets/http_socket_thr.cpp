/*
 * Builds each HTTP answer in answer_, which Serve and StatusAnswer reset first and move out last,
 * so a handler makes one answer at a time. Serve runs OnBody and then Respond, whose default maps
 * the URL to a file opened relative to a cached descriptor of the document root. SendOpenedFile
 * and SendStatusPage write the header through SendResponseHeader and then attach the file as
 * descriptor, offset and length, or attach bytes from memory. headOnly_ is set only while an
 * answer is being made and makes every body setter drop its body, so a HEAD gets the fields of a
 * GET and nothing more.
 */
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/docroot_file.h"
#include "cmlib/sockets/http_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace cmlib {

http_answer http_socket_thr::Serve(http_header& header, std::string& body) {
    answer_.Reset();
    headOnly_ = header.method == "HEAD";
    // An empty body skips OnBody entirely, so only a request that carried body bytes can be
    // refused here.
    if (!body.empty() && !OnBody(header, body)) {
        SendStatusPage(http_status::bad_request, {}, false);
    } else {
        Respond(header, !headOnly_);
        // A hand-over counts as an answer even without a header; anything else that left the head
        // empty is answered 500, so the loop always has something to send.
        if (answer_.head.empty() && !answer_.takeOver) {
            if (socket_log* l = log()) l->Error("http_socket_thr: no answer was made for /%s\n", header.url.c_str());
            SendStatusPage(http_status::internal_error, {}, false);
        }
    }
    headOnly_ = false;
    return std::move(answer_);
}

http_answer http_socket_thr::StatusAnswer(http_status status, std::string_view extraLines, bool keepAlive,
                                          bool sendBody) {
    answer_.Reset();
    // With sendBody false the header still has the Content-Length a body would have, but no body
    // is kept, as for a HEAD.
    headOnly_ = !sendBody;
    SendStatusPage(status, extraLines, keepAlive);
    headOnly_ = false;
    return std::move(answer_);
}

void http_socket_thr::Respond(http_header& header, bool /*sendBody*/) {
    // A request for the bare root is served as index.html in the document root.
    if (header.url.empty()) header.url = "index.html";
    // A ".." segment is answered 404 before the file system is touched, and the connection stays
    // as the request asked.
    if (http::HasParentSegment(header.url)) {
        SendStatusPage(http_status::not_found, {}, header.keep_alive);
        return;
    }
    // -1 means the root could not be opened; an invalid descriptor then goes to SendOpenedFile,
    // which answers 404.
    const int folder = RootFolder();
    // Links that lead out of the document root are not followed either.
    SendOpenedFile(folder != -1 ? http::OpenInsideRoot(folder, rootPath_, header.url) : platform::UniqueFd(),
                   header.url, header);
}

int http_socket_thr::RootFolder() {
    const std::string& root = GetDocumentRoot();
    // Reopened only when nothing is open yet or GetDocumentRoot now names another path; a failed
    // open leaves rootFolder_ empty, so the next request tries again.
    if (!rootFolder_ || root != rootPath_) {
        rootFolder_.reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        rootPath_ = root;
    }
    return rootFolder_ ? rootFolder_.get() : -1;
}

void http_socket_thr::SendOpenedFile(platform::UniqueFd file, std::string_view path, const http_header& header,
                                     std::string_view extraLines, const char* contentType) {
    struct stat info {};
    // Only regular files: a folder or a pipe in the document root is "not found".
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SendStatusPage(http_status::not_found, {}, header.keep_alive);
        return;
    }
    const uint64_t size = uint64_t(info.st_size);
    if (!contentType) contentType = http::ContentTypeOf(path);
    // The range is read against the size the descriptor has now; with no Range field the whole
    // file is sent.
    const http::byte_range range = header.range.empty() ? http::byte_range{} : http::ReadRange(header.range, size);
    std::string fields = "Accept-Ranges: bytes\r\n";
    fields += extraLines;
    if (range.kind == http::byte_range::unsatisfiable) {
        fields += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        SendStatusPage(http_status::range_not_satisfiable, fields, header.keep_alive);
        return;
    }
    http_status status = http_status::ok;
    uint64_t first = 0, length = size;
    // For example, a 1000-byte file asked for 100 bytes from offset 100 gets 206 with
    // "Content-Range: bytes 100-199/1000" and a length of 100.
    if (range.kind == http::byte_range::partial) {
        status = http_status::partial_content;
        first = range.first;
        length = range.length;
        fields += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                  std::to_string(size) + "\r\n";
    }
    // A false result means SendResponseHeader has already replaced the answer with a 500, so no
    // file is attached.
    if (!SendResponseHeader(status, length, header.keep_alive, contentType, fields)) return;
    // A HEAD or an empty file ends with the header alone, and the descriptor is not attached to
    // the answer.
    if (headOnly_ || length == 0) return;
    answer_.file = std::move(file);
    answer_.fileOffset = first;
    answer_.fileLength = length;
}

void http_socket_thr::SendStatusPage(http_status status, std::string_view extraLines, bool keepAlive) {
    // The page is looked up as the root followed by the code and ".html", for example 404.html;
    // O_NONBLOCK keeps the open from waiting when a FIFO has that name.
    statusPath_ = GetDocumentRoot();
    statusPath_ += http::StatusCode(status);
    statusPath_ += ".html";
    platform::UniqueFd file(::open(statusPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // An empty page file counts as missing and falls through to the plain text line.
    if (file && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (!SendResponseHeader(status, uint64_t(info.st_size), keepAlive, "text/html", extraLines)) return;
        if (headOnly_) return;
        answer_.file = std::move(file);
        answer_.fileOffset = 0;
        answer_.fileLength = uint64_t(info.st_size);
        return;
    }
    // No page of its own: the status line says it, for people as for programs.
    std::string text(http::StatusLine(status));
    // For example, not_found gives the 14-byte body "404 Not Found" plus a newline.
    text += "\n";
    if (!SendResponseHeader(status, text.size(), keepAlive, "text/plain", extraLines)) return;
    SendBytes(std::move(text));
}

bool http_socket_thr::SendResponseHeader(http_status status, uint64_t length, bool keepAlive, const char* contentType,
                                         std::string_view extraLines) {
    // The builder writes into answer_.head, and End reports whether every field was accepted and
    // the whole header fit.
    response_builder header(answer_.head);
    header.Start(status, GetServerName())
        .Field("Content-Length", length)
        .Field("Connection", keepAlive ? "keep-alive" : "close")
        .Field("Content-Type", contentType)
        .Lines(extraLines);
    answer_.keepAlive = keepAlive;
    if (header.End()) return true;
    if (socket_log* l = log())
        l->Error("http_socket_thr: the answer's header (%s) was refused: a field is malformed or it is too long\n",
                 std::string(http::StatusLine(status)).c_str());
    // A plain 500 that always fits, with nothing of the refused fields.
    answer_.Reset();
    static const std::string_view kText = "500 Internal Server Error\n";
    response_builder fallback(answer_.head);
    fallback.Start(http_status::internal_error, {})
        .Field("Content-Length", uint64_t(kText.size()))
        .Field("Connection", "close")
        .Field("Content-Type", "text/plain");
    fallback.End();
    // A false return tells callers not to attach a body of their own, because the 500 text is
    // already in place unless the request is HEAD.
    if (!headOnly_) answer_.bytes.assign(kText);
    return false;
}

void http_socket_thr::SendBytes(std::string bytes) {
    // Under HEAD the body is dropped, so a Respond override can call this whether or not a body is
    // wanted.
    if (!headOnly_) answer_.bytes = std::move(bytes);
}

void http_socket_thr::SendBytes(const void* data, size_t size, std::shared_ptr<const void> owner) {
    if (headOnly_) return;
    // The pointer is stored, not the bytes, so data has to stay valid until it is sent; owner,
    // held in the answer, is what keeps it alive.
    answer_.data = static_cast<const uint8_t*>(data);
    answer_.size = size;
    answer_.owner = std::move(owner);
}

} // namespace cmlib
