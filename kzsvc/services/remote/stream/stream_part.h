#pragma once
// The stream's bytes on the wire: one multipart/x-mixed-replace answer whose
// parts each carry one JPEG. Every part starts with its delimiter, so a frame
// is whole (and a browser can show it) as soon as its last byte arrives;
// between frames, a blank line now and then keeps the connection alive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kzsvc {

inline constexpr std::string_view kStreamBoundary = "glasspane-frame";
// Not a part: a part replaces the picture in a browser. Before a delimiter a
// line break belongs to the delimiter's padding, which every reader skips.
inline constexpr std::string_view kStreamKeepAlive = "\r\n";

// One encoded frame, shared read-only by every viewer it is sent to.
struct stream_frame {
    uint64_t sequence = 0; // rises with every frame made, from 1
    size_t jpegBytes = 0;
    std::string part; // delimiter, part header and JPEG
};

// The part for a JPEG of that many bytes, without the bytes.
std::string StreamPartHeader(size_t jpegBytes);

// The answer's status line and header. With the body, the connection ends
// with the stream. Empty when the server's name can't be sent.
std::string StreamAnswerHead(std::string_view serverName);

} // namespace kzsvc
