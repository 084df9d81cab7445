#pragma once
#include "cmlib/sockets/http_header.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace cmlib {

// Request header parsing, the content-type and status tables and the response
// header format of the HTTP layer.
namespace http {

// A token (method, field name): letters, digits and "!#$%&'*+-.^_`|~", not empty.
bool IsToken(std::string_view text);
// Controls other than the tab: not for a target or field value.
bool HasControl(std::string_view text);

// Field values (Connection) match in any case, methods exactly.
enum class letter_case { any, exact };
// True when the comma-separated list holds token.
bool HasToken(std::string_view list, std::string_view token, letter_case match = letter_case::any);

// The length of the request header at the front of input, its blank line
// included; 0 while the blank line has not arrived.
size_t HeaderEnd(std::string_view input);

// Fills record from a request header (request line and fields, each ending
// in CR LF; the blank line may follow). Returns 0, or the status code the
// request must be answered with: 400 for a malformed request line or field,
// a field name followed by a blank, a folded line, or a Content-Length that
// is not a plain number or given twice with different values; 413 for a
// length past 32 bits; 501 for a Transfer-Encoding (no body framing but
// Content-Length is understood); 505 for a version other than 1.0 and 1.1.
// Field names match in any case; nothing is percent-decoded.
int ParseHeader(std::string_view text, http_header& record);

// True when url has a path segment "..".
bool HasParentSegment(std::string_view url);

// The content type of a path by its extension (any case);
// "application/octet-stream" when it has none or an unknown one.
const char* ContentTypeOf(std::string_view path);

// A single byte range of a Range field for an answer of size bytes. Several
// ranges, other units and malformed fields read as none (the whole answer).
struct byte_range {
    enum kind_t { whole, partial, unsatisfiable } kind = whole;
    uint64_t first = 0;
    uint64_t length = 0;
};
byte_range ReadRange(std::string_view field, uint64_t size);

// "%a, %d %b %Y %H:%M:%S GMT" with English names, independent of the locale.
std::string_view GmtDateText(time_t when, char (&buffer)[128]);

} // namespace http
} // namespace cmlib
