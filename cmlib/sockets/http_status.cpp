/*
 * Maps each http_status to its status line through a single table. StatusLine, StatusCode and
 * StatusOf each search that table linearly.
 */
#include "cmlib/sockets/http_status.h"

#include <array>
#include <utility>

namespace cmlib::http {

namespace {

// Each line begins with the three-digit code, which StatusCode takes by cutting off the first
// three characters.
constexpr std::array<std::pair<http_status, std::string_view>, 14> kLines{{
    {http_status::continue_, "100 Continue"},
    {http_status::ok, "200 OK"},
    {http_status::partial_content, "206 Partial Content"},
    {http_status::bad_request, "400 Bad Request"},
    {http_status::not_found, "404 Not Found"},
    {http_status::method_not_allowed, "405 Method Not Allowed"},
    {http_status::request_timeout, "408 Request Timeout"},
    {http_status::payload_too_large, "413 Content Too Large"},
    {http_status::range_not_satisfiable, "416 Range Not Satisfiable"},
    {http_status::header_fields_too_large, "431 Request Header Fields Too Large"},
    {http_status::internal_error, "500 Internal Server Error"},
    {http_status::not_implemented, "501 Not Implemented"},
    {http_status::service_unavailable, "503 Service Unavailable"},
    {http_status::version_not_supported, "505 HTTP Version Not Supported"},
}};

} // namespace

std::string_view StatusLine(http_status status) noexcept {
    for (const auto& [s, line] : kLines)
        if (s == status) return line;
    // A status that is not in the table reads as 500, so StatusCode still returns three digits.
    return "500 Internal Server Error";
}

std::string_view StatusCode(http_status status) noexcept { return StatusLine(status).substr(0, 3); }

// Compares the number with each entry's enum value; for example, 404 gives not_found and 418 gives
// internal_error.
http_status StatusOf(int code) noexcept {
    for (const auto& entry : kLines)
        if (int(entry.first) == code) return entry.first;
    return http_status::internal_error;
}

} // namespace cmlib::http
