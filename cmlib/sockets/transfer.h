#pragma once
#include <cstddef>
#include <cstdint>

namespace cmlib {

// The first argument of the send and receive functions: a socket descriptor
// for plain connections, the TLS connection for secure ones.
using io_handle = intptr_t;
constexpr io_handle kInvalidHandle = -1;

// Shaped like the socket calls: bytes moved, 0 or -1 (errno tells why).
using send_function = int (*)(io_handle handle, const void* data, int length);
using receive_function = int (*)(io_handle handle, void* buffer, int length);

enum progress_kind : int { kProgressSending = 1, kProgressReceiving = 2 };
// Returns false to abort the transfer.
using progress_callback = bool (*)(void* context, int kind, uint64_t done, uint64_t total);

// Error numbers returned besides the system's own.
constexpr int kTransferInvalidParameter = 87;
constexpr int kTransferAborted = 995;

// Sends everything. Returns 0 or an error number (ETIMEDOUT when the
// socket's time-out passed).
int SendAll(io_handle handle, const void* data, size_t length, void* context, progress_callback progress,
            send_function send);
// Receives up to length bytes, stopping early when the peer closes. Returns 0
// (received is filled) or an error number.
int ReceiveAll(io_handle handle, void* buffer, size_t length, void* context, progress_callback progress,
               receive_function receive, size_t& received);

// Plain socket transfers with flags 0 (no SIGPIPE).
int PlainSocketSend(io_handle socket, const void* data, int length);
int PlainSocketReceive(io_handle socket, void* buffer, int length);

} // namespace cmlib
