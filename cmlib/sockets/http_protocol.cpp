#include "cmlib/sockets/http_protocol.h"

#include <strings.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cmlib {

void http_header::clear() noexcept {
    method.clear();
    url.clear();
    query.clear();
    version.clear();
    content_length = 0;
    content_encoding.clear();
    content_language.clear();
    accept_language.clear();
    content_type.clear();
    connection.clear();
    keep_alive = false;
}

namespace http {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The characters of a token (method, field name).
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!IsTokenChar(c)) return false;
    return true;
}

// Visible characters only: a target or value with controls is not ours to pass on.
bool HasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 ? c != '\t' : c == 0x7f) return true;
    return false;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "HTTP/" digit "." digit; the text after "HTTP/" goes to the record.
bool ReadVersion(std::string_view text, std::string& version) {
    if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !std::isdigit((unsigned char)text[5]) || text[6] != '.' ||
        !std::isdigit((unsigned char)text[7]))
        return false;
    version.assign(text.substr(5));
    return true;
}

// The path of an origin-form ("/a/b?q") or absolute-form ("http://host/a/b?q")
// target without its leading slash; "*" is the server itself.
bool ReadTarget(std::string_view target, http_header& record) {
    if (target.empty() || HasControl(target)) return false;
    if (target == "*") return true;
    if (target.front() != '/') {
        const size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || !IsToken(target.substr(0, scheme))) return false;
        const size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    target.remove_prefix(1);
    const size_t question = target.find('?');
    if (question != std::string_view::npos) {
        record.query.assign(target.substr(question + 1));
        record.url.assign(target.substr(0, question));
    } else {
        record.url.assign(target);
    }
    return true;
}

enum : int { kOk = 0, kBadRequest = 400, kTooLarge = 413, kNotImplemented = 501 };

// Digits only; kTooLarge past the 32-bit range.
int ReadLength(std::string_view text, int32_t& length) {
    if (text.empty()) return kBadRequest;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kBadRequest;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return kTooLarge;
    }
    length = int32_t(value);
    return kOk;
}

} // namespace

size_t HeaderEnd(std::string_view input) {
    const size_t end = input.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : end + 4;
}

int ParseHeader(std::string_view text, http_header& record) {
    size_t lineEnd = text.find(kLineEnd);
    if (lineEnd == std::string_view::npos) return kBadRequest;
    const std::string_view requestLine = text.substr(0, lineEnd);
    const size_t firstBlank = requestLine.find(' ');
    const size_t lastBlank = requestLine.rfind(' ');
    if (firstBlank == std::string_view::npos || firstBlank == lastBlank) return kBadRequest;
    const std::string_view method = requestLine.substr(0, firstBlank);
    const std::string_view target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    if (!IsToken(method) || !ReadTarget(target, record) ||
        !ReadVersion(requestLine.substr(lastBlank + 1), record.version))
        return kBadRequest;
    record.method.assign(method);

    bool haveLength = false, chunked = false;
    for (size_t start = lineEnd + 2; start < text.size(); start = lineEnd + 2) {
        lineEnd = text.find(kLineEnd, start);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(start, lineEnd - start);
        if (line.empty()) break; // the blank line
        const size_t colon = line.find(':');
        // A folded line, a name with blanks or no colon at all: two readers
        // could disagree on where this field ends.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return kBadRequest;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (HasControl(value)) return kBadRequest;
        if (EqualsIgnoringCase(name, "Content-Length")) {
            int32_t length = 0;
            if (int status = ReadLength(value, length); status != kOk) return status;
            if (haveLength && length != record.content_length) return kBadRequest;
            record.content_length = length;
            haveLength = true;
        } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            chunked = true;
        } else if (EqualsIgnoringCase(name, "Connection")) {
            if (record.connection.empty()) record.connection.assign(value);
        } else if (EqualsIgnoringCase(name, "Content-Encoding")) {
            if (record.content_encoding.empty()) record.content_encoding.assign(value);
        } else if (EqualsIgnoringCase(name, "Content-Language")) {
            if (record.content_language.empty()) record.content_language.assign(value);
        } else if (EqualsIgnoringCase(name, "Accept-Language")) {
            if (record.accept_language.empty()) record.accept_language.assign(value);
        } else if (EqualsIgnoringCase(name, "Content-Type")) {
            if (record.content_type.empty()) record.content_type.assign(value);
        }
    }
    record.keep_alive = EqualsIgnoringCase(record.connection, "keep-alive");
    return chunked ? kNotImplemented : kOk;
}

bool HasParentSegment(std::string_view url) {
    size_t start = 0;
    for (;;) {
        size_t end = url.find('/', start);
        std::string_view segment = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
        if (segment == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

text_map ContentTypeTable() {
    static const struct {
        const char* type;
        std::initializer_list<const char*> extensions;
    } rows[] = {
        {"application/msword", {"doc"}},
        {"application/octet-stream", {"bin", "dll", "exe"}},
        {"application/pdf", {"pdf"}},
        {"application/pkcs7-mime", {"p7c"}},
        {"application/postscript", {"ai", "eps", "ps"}},
        {"application/vnd.fdf", {"fdf"}},
        {"application/x-compressed", {"arj", "cab"}},
        {"application/x-gzip", {"gz"}},
        {"application/x-java-class", {"class"}},
        {"application/x-javascript", {"js"}},
        {"application/x-lzh", {"lzh"}},
        {"application/x-ms-shortcut", {"lnk"}},
        {"application/x-tar", {"tar"}},
        {"application/x-winhelp", {"hlp"}},
        {"application/x-x509-ca-cert", {"cert"}},
        {"application/zip", {"zip"}},
        {"audio/aiff", {"aif", "aifc", "aiff"}},
        {"audio/basic", {"au", "snd"}},
        {"audio/midi", {"mid", "rmi"}},
        {"audio/mpeg", {"mp3"}},
        {"audio/voxware", {"vox"}},
        {"audio/wav", {"wav"}},
        {"audio/x-pn-realaudio", {"ra", "ram"}},
        {"image/bmp", {"bmp"}},
        {"image/gif", {"gif"}},
        {"image/jpeg", {"jpeg", "jpg"}},
        {"image/tiff", {"tif", "tiff"}},
        {"image/xbm", {"xbm"}},
        {"model/vrml", {"wrl"}},
        {"text/css", {"css"}},
        {"text/html", {"htm", "html"}},
        {"text/plain", {"c", "cpp", "def", "h", "txt"}},
        {"text/richtext", {"rtf", "rtx"}},
        {"text/x-java-source", {"java"}},
        {"video/mpeg", {"mpeg", "mpg", "mpe"}},
        {"video/msvideo", {"avi"}},
        {"video/quicktime", {"mov", "qt"}},
        {"wwwserver/html-ssi", {"shtml"}},
        {"wwwserver/isapi", {"asa", "asp", "cfm", "dbm", "isa", "plx", "url", "cgi", "php", "wcgi"}},
    };
    text_map table;
    for (const auto& row : rows)
        for (const char* extension : row.extensions) table.emplace(extension, row.type);
    return table;
}

text_map StatusTable() {
    static const char* const lines[] = {
        "100 Continue",
        "101 Switching Protocols",
        "200 OK",
        "201 Created",
        "202 Accepted",
        "203 Non-Authoritative Information",
        "204 No Content",
        "205 Reset Content",
        "206 Partial Content",
        "300 Multiple Choices",
        "301 Moved Permanently",
        "302 Moved Temporarily",
        "303 See Other",
        "304 Not Modified",
        "305 Use Proxy",
        "400 Bad Request",
        "401 Unauthorized",
        "402 Payment Required",
        "403 Forbidden",
        "404 Not Found",
        "405 Method Not Allowed",
        "406 Not Acceptable",
        "407 Proxy Authentication Required",
        "408 Request Timeout",
        "409 Conflict",
        "410 Gone",
        "411 Length Required",
        "412 Precondition Failed",
        "413 Request Entity Too Large",
        "414 Request-URI Too Long",
        "415 Unsupported Media Type",
        "431 Request Header Fields Too Large",
        "500 Internal Server Error",
        "501 Not Implemented",
        "502 Bad Gateway",
        "503 Service Unavailable",
        "504 Gateway Timeout",
        "505 HTTP Version Not Supported",
    };
    text_map table;
    for (const char* line : lines) table.emplace(std::string(line, 3), line);
    return table;
}

const char* ContentTypeOf(const text_map& contentTypes, std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        auto found = contentTypes.find(path.substr(dot + 1));
        if (found != contentTypes.end()) return found->second.c_str();
    }
    return "text/html";
}

std::string_view GmtDateText(time_t when, char (&buffer)[128]) {
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm utc{};
    if (!gmtime_r(&when, &utc)) {
        buffer[0] = '\0';
        return {};
    }
    int n =
        std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7], utc.tm_mday,
                      months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string_view(buffer, n < 0 ? 0 : size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

size_t FormatResponseHeader(char* buffer, size_t size, const char* version, const char* status, const char* serverName,
                            long long contentLength, bool keepAlive, const char* contentType, const char* extraLines) {
    // The date only changes once a second; each thread keeps its last text.
    thread_local time_t cachedSecond = -1;
    thread_local char cachedDate[128];
    time_t now = time(nullptr);
    if (now != cachedSecond) {
        GmtDateText(now, cachedDate);
        cachedSecond = now;
    }
    int n = std::snprintf(buffer, size,
                          "%s %s\r\nDate: %s\r\nServer: %s\r\nAccept-Ranges: bytes\r\nContent-Length: %lld\r\n"
                          "Connection: %s\r\nContent-Type: %s\r\n%s\r\n",
                          version, status, cachedDate, serverName, contentLength, keepAlive ? "keep-alive" : "close",
                          contentType, extraLines ? extraLines : "");
    if (n < 0) return 0;
    return size_t(n) < size ? size_t(n) : size - 1;
}

} // namespace http
} // namespace cmlib
