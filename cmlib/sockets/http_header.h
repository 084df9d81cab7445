#pragma once
#include <cstdint>
#include <string>

namespace cmlib {

// One parsed HTTP request header.
struct http_header {
    std::string method;
    std::string url;     // target without its leading slash and without its query
    std::string query;   // text after the first '?', empty when none
    std::string version; // "1.1"
    int32_t content_length = 0;
    std::string content_encoding;
    std::string content_language;
    std::string accept_language;
    std::string content_type;
    std::string connection;
    std::string range; // the Range field's value, empty when none
    bool expect_continue = false;
    // HTTP/1.1 stays open unless a side says "close"; HTTP/1.0 only with "keep-alive".
    bool keep_alive = false;

    // Back to the empty record; the strings keep their storage for the next request.
    void clear() noexcept;
};

} // namespace cmlib
