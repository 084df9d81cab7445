#pragma once
#include "cmlib/sockets/http_header.h"

#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

namespace cmlib {

// Request header parsing, the content-type and status tables and the response
// header format of the HTTP layer.
namespace http {

using text_map = std::map<std::string, std::string, std::less<>>;

// The length of the request header at the front of input, its blank line
// included; 0 while the blank line has not arrived.
size_t HeaderEnd(std::string_view input);

// Fills record from a request header (request line and fields, each ending
// in CR LF; the blank line may follow). Returns 0, or the status code the
// request must be answered with: 400 for a malformed request line or field,
// a field name followed by a blank, a folded line, or a Content-Length that
// is not a plain number or given twice with different values; 413 for a
// length past 32 bits; 501 for a Transfer-Encoding (no body framing but
// Content-Length is understood). Field names match in any case; nothing is
// percent-decoded.
int ParseHeader(std::string_view text, http_header& record);

// True when url has a path segment "..".
bool HasParentSegment(std::string_view url);

// Extension -> content type; status code -> status text (e.g. "404" -> "404 Not Found").
text_map ContentTypeTable();
text_map StatusTable();

// The content type for a path: by the text after the last '.', case-sensitive;
// "text/html" when the path has none or it is not in the table.
const char* ContentTypeOf(const text_map& contentTypes, std::string_view path);

// "%a, %d %b %Y %H:%M:%S GMT" with English names, independent of the locale.
std::string_view GmtDateText(time_t when, char (&buffer)[128]);

// Formats the response header into buffer (cut at size - 1). Returns its length.
size_t FormatResponseHeader(char* buffer, size_t size, const char* version, const char* status, const char* serverName,
                            long long contentLength, bool keepAlive, const char* contentType, const char* extraLines);

} // namespace http
} // namespace cmlib
