#pragma once
#include <string_view>

namespace cmlib {

// The statuses this server answers with.
enum class http_status : int {
    continue_ = 100,
    ok = 200,
    partial_content = 206,
    bad_request = 400,
    not_found = 404,
    method_not_allowed = 405,
    request_timeout = 408,
    payload_too_large = 413,
    range_not_satisfiable = 416,
    header_fields_too_large = 431,
    internal_error = 500,
    not_implemented = 501,
    service_unavailable = 503,
    version_not_supported = 505,
};

namespace http {

// "404 Not Found"
std::string_view StatusLine(http_status status) noexcept;
// "404"
std::string_view StatusCode(http_status status) noexcept;
// The status with this number, or internal_error for one this server never sends.
http_status StatusOf(int code) noexcept;

} // namespace http
} // namespace cmlib
