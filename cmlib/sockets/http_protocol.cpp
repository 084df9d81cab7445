#include "cmlib/sockets/http_protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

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

// The text from the end of the first occurrence of name up to the next CR LF;
// empty when either is missing.
std::string_view FieldValue(std::string_view text, std::string_view name) {
    size_t at = text.find(name);
    if (at == std::string_view::npos) return {};
    size_t start = at + name.size();
    size_t end = text.find(kLineEnd, start);
    if (end == std::string_view::npos) return {};
    return text.substr(start, end - start);
}

// Leading blanks skipped, digits up to the first other character, 0 when
// there are none; values past the 32-bit range stay at its maximum.
int32_t DecimalValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool SplitHeader(char* text, size_t length, const char*& bodyStart, size_t& bodyLength) {
    std::string_view view(text, length);
    size_t end = view.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    size_t body = end + 4;
    text[end + 2] = '\0';
    bodyStart = body < length ? text + body : nullptr;
    bodyLength = body < length ? length - body : 0;
    return true;
}

bool ParseHeader(std::string_view text, http_header& record) {
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return false;
    record.method.assign(text.substr(0, blank));

    std::string_view target;
    size_t slash = text.find(" /");
    if (slash != std::string_view::npos) {
        size_t start = slash + 2;
        size_t end = text.find(' ', start);
        if (end != std::string_view::npos) target = text.substr(start, end - start);
    }
    size_t question = target.find('?');
    if (question != std::string_view::npos) {
        record.query.assign(target.substr(question + 1));
        record.url.assign(target.substr(0, question));
    } else {
        record.url.assign(target);
    }

    record.version.assign(FieldValue(text, " HTTP/"));
    record.content_encoding.assign(FieldValue(text, "Content-Encoding: "));
    record.content_length = DecimalValue(FieldValue(text, "Content-Length: "));
    record.content_language.assign(FieldValue(text, "Content-Language: "));
    record.accept_language.assign(FieldValue(text, "Accept-Language: "));
    record.content_type.assign(FieldValue(text, "Content-Type: "));
    record.connection.assign(FieldValue(text, "Connection: "));
    record.keep_alive = EqualsIgnoringCase(record.connection, "keep-alive");
    return true;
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
        "100 Continue", "101 Switching Protocols", "200 OK", "201 Created", "202 Accepted",
        "203 Non-Authoritative Information", "204 No Content", "205 Reset Content",
        "206 Partial Content", "300 Multiple Choices", "301 Moved Permanently",
        "302 Moved Temporarily", "303 See Other", "304 Not Modified", "305 Use Proxy",
        "400 Bad Request", "401 Unauthorized", "402 Payment Required", "403 Forbidden",
        "404 Not Found", "405 Method Not Allowed", "406 Not Acceptable",
        "407 Proxy Authentication Required", "408 Request Timeout", "409 Conflict", "410 Gone",
        "411 Length Required", "412 Precondition Failed", "413 Request Entity Too Large",
        "414 Request-URI Too Long", "415 Unsupported Media Type", "500 Internal Server Error",
        "501 Not Implemented", "502 Bad Gateway", "503 Service Unavailable",
        "504 Gateway Timeout", "505 HTTP Version Not Supported",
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
    int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                          days[utc.tm_wday % 7], utc.tm_mday, months[utc.tm_mon % 12],
                          utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string_view(buffer, n < 0 ? 0 : size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

size_t FormatResponseHeader(char* buffer, size_t size, const char* version, const char* status,
                            const char* serverName, long long contentLength, bool keepAlive,
                            const char* contentType, const char* extraLines) {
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
                          version, status, cachedDate, serverName, contentLength,
                          keepAlive ? "keep-alive" : "close", contentType, extraLines ? extraLines : "");
    if (n < 0) return 0;
    return size_t(n) < size ? size_t(n) : size - 1;
}

} // namespace http
} // namespace cmlib
