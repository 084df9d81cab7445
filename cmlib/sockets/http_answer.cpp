/*
 * Clears an answer for reuse and writes response headers into a caller's string under a size
 * limit. Each step appends text and, on a refused name, value or boundary or on passing the limit,
 * sets a lasting failure flag that makes every later append do nothing. End then empties the
 * output and returns false, so a caller gets either a whole header or none. Start or StartPart
 * comes first and End comes last.
 */
#include "cmlib/sockets/http_answer.h"
#include "cmlib/sockets/http_protocol.h"

#include <charconv>
#include <ctime>

namespace cmlib {

void http_answer::Reset() noexcept {
    head.clear();
    bytes.clear();
    data = nullptr;
    size = 0;
    owner.reset();
    file.reset();
    fileOffset = fileLength = 0;
    hold.reset();
    keepAlive = false;
    takeOver = nullptr;
}

// The output is cleared here, so bytes from an earlier use never come before the new header.
response_builder::response_builder(std::string& out, size_t limit) : out_(out), limit_(limit) { out_.clear(); }

void response_builder::Append(std::string_view text) {
    if (failed_) return;
    // The check runs before appending: with limit 8192 and 8190 bytes written, a 4-byte piece is
    // refused whole, never cut to 2.
    if (out_.size() + text.size() > limit_) {
        failed_ = true;
        return;
    }
    out_.append(text);
}

response_builder& response_builder::Start(http_status status, std::string_view serverName) {
    // The date only changes once a second; each thread keeps its last text.
    thread_local time_t cachedSecond = -1;
    // Both caches are thread_local, so threads formatting at the same moment never write into one
    // buffer.
    thread_local char cachedDate[128];
    const time_t now = time(nullptr);
    if (now != cachedSecond) {
        http::GmtDateText(now, cachedDate);
        cachedSecond = now;
    }
    Append("HTTP/1.1 ");
    Append(http::StatusLine(status));
    Append("\r\n");
    Field("Date", cachedDate);
    return Field("Server", serverName);
}

response_builder& response_builder::StartPart(std::string_view boundary) {
    // The line break before the delimiter belongs to it: the part before
    // (or the answer's head) ends with its own bytes.
    if (boundary.empty() || http::HasControl(boundary)) failed_ = true;
    // The delimiter is still appended after a refusal; End throws it away with everything else.
    Append("\r\n--");
    Append(boundary);
    Append("\r\n");
    return *this;
}

response_builder& response_builder::Field(std::string_view name, std::string_view value) {
    // Requiring a token name and a value without controls keeps an embedded CR LF from adding
    // fields. The bytes are still appended, and End discards them.
    if (!http::IsToken(name) || http::HasControl(value)) failed_ = true;
    Append(name);
    Append(": ");
    Append(value);
    Append("\r\n");
    return *this;
}

response_builder& response_builder::Field(std::string_view name, uint64_t value) {
    char digits[24];
    // Twenty-four characters hold any uint64_t, which has at most 20 digits, so the error result
    // is not needed.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    return Field(name, std::string_view(digits, size_t(end - digits)));
}

response_builder& response_builder::Lines(std::string_view lines) {
    while (!lines.empty()) {
        const size_t end = lines.find("\r\n");
        if (end == std::string_view::npos) {
            failed_ = true; // a line without its end would run into the next
            return *this;
        }
        const std::string_view line = lines.substr(0, end);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            failed_ = true;
            return *this;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // Leading spaces after the colon are dropped; Field then checks the name and value as it
        // would for a single field.
        Field(line.substr(0, colon), value);
        lines.remove_prefix(end + 2);
    }
    return *this;
}

bool response_builder::End() {
    Append("\r\n");
    // Clearing makes a failure visible even to a caller that ignores the result: no partial header
    // is sent.
    if (failed_) out_.clear();
    return !failed_;
}

} // namespace cmlib
