/*
 * Parses HTTP/1.x request headers into an http_header and provides the helpers the socket layer
 * uses around them: token and control checks, comma-list search, detecting the header's end and
 * ".." segments, content types by extension, single byte ranges and locale-independent dates.
 * ParseHeader checks the request line, then walks the CR LF separated fields. It refuses anything
 * whose framing two readers could disagree on and maps failures to 400, 413, 501 or 505. Work is
 * done on string_views into the caller's buffer, with copies only into the record.
 */
#include "cmlib/sockets/http_protocol.h"

#include <strings.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

namespace cmlib {

// Strings are cleared rather than reassigned, so their capacity carries over to the next request
// on the connection.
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
    range.clear();
    expect_continue = false;
    keep_alive = false;
}

namespace http {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first, so strncasecmp compares equal lengths and never reads past either
    // view.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "HTTP/" digit "." digit; the text after "HTTP/" goes to the record.
bool ReadVersion(std::string_view text, std::string& version) {
    // The version must be exactly eight characters, so "HTTP/10.0" and "HTTP/1" fail here.
    // "HTTP/2.0" reads here and is turned away with 505 by ParseHeader.
    if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !std::isdigit((unsigned char)text[5]) || text[6] != '.' ||
        !std::isdigit((unsigned char)text[7]))
        return false;
    version.assign(text.substr(5));
    return true;
}

// The path of an origin-form ("/a/b?q") or absolute-form ("http://host/a/b?q")
// target without its leading slash; "*" is the server itself.
bool ReadTarget(std::string_view target, http_header& record) {
    // Controls are refused before any splitting, so CR, LF or NUL never reach url or query.
    if (target.empty() || HasControl(target)) return false;
    // "*" leaves url and query empty.
    if (target == "*") return true;
    if (target.front() != '/') {
        const size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || !IsToken(target.substr(0, scheme))) return false;
        const size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    // Both forms lose their leading slash here.
    target.remove_prefix(1);
    // Only the first '?' splits: "a?b?c" gives url "a" and query "b?c".
    const size_t question = target.find('?');
    if (question != std::string_view::npos) {
        record.query.assign(target.substr(question + 1));
        record.url.assign(target.substr(0, question));
    } else {
        record.url.assign(target);
    }
    return true;
}

enum : int { kOk = 0, kBadRequest = 400, kTooLarge = 413, kNotImplemented = 501, kVersionNotSupported = 505 };

enum class number_read { ok, malformed, too_large };

// Decimal digits only, at most max.
number_read ReadNumber(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty()) return number_read::malformed;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return number_read::malformed;
        const auto digit = uint64_t(c - '0');
        // This tests overflow before multiplying, because value*10+digit <= max exactly when value
        // <= (max-digit)/10 in integer division. With max 2147483647, "2147483647" is ok, while at
        // "2147483648" the last step has 214748364 > 214748363 and gives too_large. The first
        // overflow returns at once, so "99999999999x" is too_large, not malformed.
        if (value > (max - digit) / 10) return number_read::too_large;
        value = value * 10 + digit;
    }
    return number_read::ok;
}

// kTooLarge past the 32-bit range.
int ReadLength(std::string_view text, int32_t& length) {
    uint64_t value = 0;
    switch (ReadNumber(text, INT32_MAX, value)) {
    case number_read::malformed: return kBadRequest;
    case number_read::too_large: return kTooLarge;
    case number_read::ok: break;
    }
    // ReadNumber capped value at INT32_MAX, so the cast cannot wrap.
    length = int32_t(value);
    return kOk;
}

} // namespace

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        // c | 0x20 folds upper-case ASCII letters onto lower case, so one range test covers both
        // cases.
        const bool alphanumeric = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        // The NUL test is needed because strchr matches the string's terminator when c is 0.
        if (!alphanumeric && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return false;
    }
    return true;
}

bool HasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 ? c != '\t' : c == 0x7f) return true;
    return false;
}

bool HasToken(std::string_view list, std::string_view token, letter_case match) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        // Items are trimmed, so "keep-alive , close" holds "close"; an empty item never matches a
        // non-empty token.
        const std::string_view item = TrimBlanks(list.substr(0, comma));
        if (match == letter_case::any ? EqualsIgnoringCase(item, token) : item == token) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

size_t HeaderEnd(std::string_view input) {
    // Only CR LF CR LF ends a header; a bare LF LF does not. The caller bounds how much input is
    // searched.
    const size_t end = input.find("\r\n\r\n");
    // 0 can mean "not yet" because a finished header is at least four bytes long.
    return end == std::string_view::npos ? 0 : end + 4;
}

int ParseHeader(std::string_view text, http_header& record) {
    size_t lineEnd = text.find(kLineEnd);
    if (lineEnd == std::string_view::npos) return kBadRequest;
    const std::string_view requestLine = text.substr(0, lineEnd);
    // The method ends at the first blank and the version starts after the last one; whatever lies
    // between is the target. A line with a single blank has firstBlank == lastBlank and is
    // refused.
    const size_t firstBlank = requestLine.find(' ');
    const size_t lastBlank = requestLine.rfind(' ');
    if (firstBlank == std::string_view::npos || firstBlank == lastBlank) return kBadRequest;
    const std::string_view method = requestLine.substr(0, firstBlank);
    const std::string_view target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    if (!IsToken(method) || !ReadTarget(target, record) ||
        !ReadVersion(requestLine.substr(lastBlank + 1), record.version))
        return kBadRequest;
    record.method.assign(method);
    // HTTP/2's preface ("PRI * HTTP/2.0") and every other major version end here.
    if (record.version != "1.1" && record.version != "1.0") return kVersionNotSupported;

    bool haveLength = false, chunked = false;
    // Each pass starts just after the previous CR LF, and a final line without CR LF runs to the
    // end of text.
    for (size_t start = lineEnd + 2; start < text.size(); start = lineEnd + 2) {
        lineEnd = text.find(kLineEnd, start);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(start, lineEnd - start);
        // Reading stops at the blank line, so text may carry body bytes after it without harm to
        // the parse.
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
            // A repeated Content-Length passes only with the same number, so "5" and "05" agree.
            if (haveLength && length != record.content_length) return kBadRequest;
            record.content_length = length;
            haveLength = true;
        } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            // The value is not examined: any Transfer-Encoding turns into 501, but only after the
            // remaining fields are checked, so a later malformed field still gives 400.
            chunked = true;
        } else if (EqualsIgnoringCase(name, "Connection")) {
            // Several Connection fields are joined with ", " into one list, so HasToken sees every
            // token from all of them.
            if (!record.connection.empty()) record.connection += ", ";
            record.connection.append(value);
        } else if (EqualsIgnoringCase(name, "Expect")) {
            if (EqualsIgnoringCase(value, "100-continue")) record.expect_continue = true;
        } else if (EqualsIgnoringCase(name, "Range")) {
            // For these single-valued fields the first occurrence wins, and later ones are
            // ignored.
            if (record.range.empty()) record.range.assign(value);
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
    // For 1.1, "Connection: Close" closes, because HasToken matches in any case; for 1.0,
    // "keep-alive" anywhere in the joined list keeps the connection open.
    record.keep_alive =
        record.version == "1.1" ? !HasToken(record.connection, "close") : HasToken(record.connection, "keep-alive");
    return chunked ? kNotImplemented : kOk;
}

bool HasParentSegment(std::string_view url) {
    size_t start = 0;
    for (;;) {
        // Segments are split at each '/', so "..", "a/.." and "a/../b" match, while "...", "a..b"
        // and an undecoded "%2e%2e" do not.
        size_t end = url.find('/', start);
        std::string_view segment = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
        if (segment == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

namespace {

struct content_types {
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, const char*, std::less<>> byExtension;
    content_types() {
        static const struct {
            const char* type;
            std::initializer_list<const char*> extensions;
        } rows[] = {
            {"application/javascript", {"js", "mjs"}},
            {"application/json", {"json"}},
            {"application/octet-stream", {"bin", "dll", "exe"}},
            {"application/pdf", {"pdf"}},
            {"application/gzip", {"gz"}},
            {"application/x-tar", {"tar"}},
            {"application/zip", {"zip"}},
            {"audio/mpeg", {"mp3"}},
            {"audio/wav", {"wav"}},
            {"image/bmp", {"bmp"}},
            {"image/gif", {"gif"}},
            {"image/jpeg", {"jpeg", "jpg"}},
            {"image/png", {"png"}},
            {"image/svg+xml", {"svg"}},
            {"image/tiff", {"tif", "tiff"}},
            {"image/vnd.microsoft.icon", {"ico"}},
            {"image/webp", {"webp"}},
            {"text/css", {"css"}},
            {"text/html", {"htm", "html"}},
            {"text/plain", {"c", "cpp", "def", "h", "txt"}},
            {"video/mp4", {"mp4"}},
            {"video/mpeg", {"mpeg", "mpg", "mpe"}},
            {"font/woff2", {"woff2"}},
        };
        for (const auto& row : rows)
            for (const char* extension : row.extensions) byExtension.emplace(extension, row.type);
    }
};

} // namespace

const char* ContentTypeOf(std::string_view path) {
    // Built once for the process, read by every thread.
    static const content_types table;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // The dot must follow the last slash, so "dir.d/file" has no extension. "file." gives an empty
    // extension, which finds nothing.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        // Case does not matter: a camera's "IMG.JPG" is a picture too.
        char lower[16];
        const std::string_view extension = path.substr(dot + 1);
        // Extensions of 16 characters or more skip the table, since each one in it is shorter and
        // lower must hold the copy.
        if (extension.size() >= sizeof lower) return "application/octet-stream";
        for (size_t i = 0; i < extension.size(); ++i) lower[i] = char(std::tolower((unsigned char)extension[i]));
        auto found = table.byExtension.find(std::string_view(lower, extension.size()));
        if (found != table.byExtension.end()) return found->second;
    }
    return "application/octet-stream";
}

byte_range ReadRange(std::string_view field, uint64_t size) {
    byte_range result;
    field = TrimBlanks(field);
    // "bytes=" matches only in lower case, after blanks are trimmed.
    if (!field.starts_with("bytes=")) return result; // another unit: ignored, the whole answer
    field.remove_prefix(6);
    if (field.find(',') != std::string_view::npos) return result; // several ranges: the whole answer
    field = TrimBlanks(field);
    const size_t dash = field.find('-');
    if (dash == std::string_view::npos) return result;
    auto number = [](std::string_view text, uint64_t& value) {
        return ReadNumber(text, UINT64_MAX, value) == number_read::ok;
    };
    uint64_t first = 0, last = 0;
    const std::string_view from = field.substr(0, dash), to = field.substr(dash + 1);
    if (from.empty()) {
        // The last n bytes.
        if (!number(to, last)) return result;
        result.kind = byte_range::partial;
        // Suffix form "bytes=-N": for size 1000, "-200" gives first 800 and length 200, and
        // "-5000" gives first 0 and length 1000. "-0", or any suffix of an empty answer, is
        // unsatisfiable.
        if (last == 0 || size == 0) {
            result.kind = byte_range::unsatisfiable;
            return result;
        }
        result.first = last >= size ? 0 : size - last;
        result.length = size - result.first;
        return result;
    }
    if (!number(from, first)) return result;
    if (to.empty()) {
        // The open form "bytes=N-" runs to the last byte.
        last = size == 0 ? 0 : size - 1;
    } else if (!number(to, last) || last < first) {
        return result; // not a valid range: ignored
    }
    // For size 1000, "bytes=1000-" is unsatisfiable, and "bytes=500-2000" is clamped to first 500,
    // length 500. With size 0 any start is unsatisfiable, so size - 1 below never underflows.
    if (first >= size) {
        result.kind = byte_range::unsatisfiable;
        return result;
    }
    if (last >= size) last = size - 1;
    result.kind = byte_range::partial;
    result.first = first;
    result.length = last - first + 1;
    return result;
}

std::string_view GmtDateText(time_t when, char (&buffer)[128]) {
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm utc{};
    // gmtime_r fails for times it cannot represent, and the caller then gets an empty date.
    if (!gmtime_r(&when, &utc)) {
        buffer[0] = '\0';
        return {};
    }
    // Fixed English name tables, unlike strftime, do not follow the locale, and % 7 and % 12 keep
    // the indices inside them.
    int n =
        std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7], utc.tm_mday,
                      months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns the length it wanted to write, so a negative or oversized result is clamped
    // to what the buffer actually holds.
    return std::string_view(buffer, n < 0 ? 0 : size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

} // namespace http
} // namespace cmlib
