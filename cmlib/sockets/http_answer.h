#pragma once
// An answer as a pooled thread (or the event loop) produces it and the event
// loop sends it: the header's bytes, a body from memory or from a file, and
// whatever must stay alive (a memory budget's share) until the last byte left.
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/http_status.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cmlib {

// Takes a connection out of the socket core for good (see README: hand-over).
using connection_taker = std::function<void(connection taken)>;

struct http_answer {
    std::string head; // status line and fields with the blank line
    // Body from memory: either owned here, or data/size kept alive by owner.
    std::string bytes;
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const void> owner;
    // Body from a file: length bytes from offset.
    platform::UniqueFd file;
    uint64_t fileOffset = 0;
    uint64_t fileLength = 0;
    // Released when the answer is sent or dropped.
    std::shared_ptr<void> hold;
    bool keepAlive = false;
    // When set, the connection leaves the core after the answer is sent.
    connection_taker takeOver;

    uint64_t BodySize() const noexcept { return bytes.size() + size + fileLength; }
    uint64_t TotalSize() const noexcept { return head.size() + BodySize(); }
    void Reset() noexcept;
};

// Formats a response header and refuses, rather than cuts, one that would
// pass its limit or a field that would break the header's framing.
class response_builder {
public:
    static constexpr size_t kDefaultLimit = 8192;
    explicit response_builder(std::string& out, size_t limit = kDefaultLimit);

    // Status line, Date and Server.
    response_builder& Start(http_status status, std::string_view serverName);
    // Instead of Start, for a part of a multipart body: its delimiter line.
    response_builder& StartPart(std::string_view boundary);
    response_builder& Field(std::string_view name, std::string_view value);
    response_builder& Field(std::string_view name, uint64_t value);
    // Whole "Name: value\r\n" lines, as services pass them.
    response_builder& Lines(std::string_view lines);
    // The blank line; false when anything was refused (out is then empty).
    bool End();
    bool Failed() const noexcept { return failed_; }

private:
    void Append(std::string_view text);

    std::string& out_;
    size_t limit_;
    bool failed_ = false;
};

} // namespace cmlib
