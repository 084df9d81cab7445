#pragma once
// A stream viewer's connection as the stream's event loop uses it: a
// non-blocking socket, plain or TLS, that the loop owns for good once the
// request that opened it has been read.
#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace cmlib {
class connection;
} // namespace cmlib

namespace kzsvc {

class viewer_socket {
public:
    virtual ~viewer_socket() = default;

    // For the loop's readiness wait.
    virtual int Descriptor() const noexcept = 0;
    // Bytes taken (> 0), 0 when the socket can take none now, -1 when the
    // connection has failed or was closed. TLS may need the peer's bytes
    // before it can write: WaitsForInput() then says so.
    virtual ssize_t Write(const void* data, size_t length) noexcept = 0;
    // Bytes received (> 0), 0 when there are none now, -1 at the end of the
    // connection or on a failure.
    virtual ssize_t Read(void* buffer, size_t length) noexcept = 0;
    // After a Write or Read returned 0: the wait is for input, not for room.
    virtual bool WaitsForInput() const noexcept = 0;
};

// Takes the connection (its socket, TLS session and place among the
// listener's connections) out of the request path, non-blocking from now
// on; nullptr, closing it, when it can't be switched.
std::unique_ptr<viewer_socket> MakeViewerSocket(cmlib::connection&& c);

} // namespace kzsvc
