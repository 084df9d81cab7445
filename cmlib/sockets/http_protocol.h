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

// Splits a received header in place: finds the first CR LF CR LF, ends the
// text after the CR LF of the last header line and reports the bytes that
// follow the blank line. False when the text holds no complete header.
bool SplitHeader(char* text, size_t length, const char*& bodyStart, size_t& bodyLength);

// Fills record from the header text (ends with CR LF). False when the text
// has no blank at all. Nothing is percent-decoded; field names match with case.
bool ParseHeader(std::string_view text, http_header& record);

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
size_t FormatResponseHeader(char* buffer, size_t size, const char* version, const char* status,
                            const char* serverName, long long contentLength, bool keepAlive,
                            const char* contentType, const char* extraLines);

} // namespace http
} // namespace cmlib
