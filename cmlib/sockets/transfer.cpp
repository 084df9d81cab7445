#include "cmlib/sockets/transfer.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace cmlib {

namespace {

enum class Step { Retry, Done, Fail };

// What a result of 0 or -1 means, from errno. Served sockets block with a
// time-out, so "would block" means the peer let the time-out pass.
Step Classify(int error) {
    if (error == EINTR) return Step::Retry;
    if (error == EINPROGRESS) return Step::Done;
    return Step::Fail;
}

// The loop of both directions: moves up to length bytes with io, reporting
// progress of the given kind. Returns 0 or an error number; done is the count.
template <class Bytes, class Io>
int MoveAll(io_handle handle, Bytes* bytes, size_t length, void* context, progress_callback progress, int kind, Io io,
            size_t& done) {
    done = 0;
    if (!bytes || length == 0 || handle == kInvalidHandle) return kTransferInvalidParameter;
    if (progress && !progress(context, kind, 0, length)) return kTransferAborted;
    while (done < length) {
        const size_t left = length - done;
        errno = 0;
        int n = io(handle, bytes + done, left > size_t(INT_MAX) ? INT_MAX : int(left));
        if (n > 0) {
            done += size_t(n);
            if (progress && !progress(context, kind, done, length)) return kTransferAborted;
            continue;
        }
        const int error = errno;
        const Step step = Classify(error);
        if (step == Step::Retry) continue;
        // Error 0 is an orderly close: the transfer ends like a pending one.
        if (step == Step::Done || error == 0) return 0;
        return error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
    }
    return 0;
}

} // namespace

int SendAll(io_handle handle, const void* data, size_t length, void* context, progress_callback progress,
            send_function send) {
    size_t done = 0;
    return MoveAll(handle, static_cast<const char*>(data), length, context, progress, kProgressSending, send, done);
}

int ReceiveAll(io_handle handle, void* buffer, size_t length, void* context, progress_callback progress,
               receive_function receive, size_t& received) {
    size_t done = 0;
    int error =
        MoveAll(handle, static_cast<char*>(buffer), length, context, progress, kProgressReceiving, receive, done);
    if (error == 0) received = done;
    return error;
}

int PlainSocketSend(io_handle socket, const void* data, int length) {
    ssize_t n = ::send(int(socket), data, size_t(length), MSG_NOSIGNAL);
    if (n == 0) errno = 0;
    return int(n);
}

int PlainSocketReceive(io_handle socket, void* buffer, int length) {
    ssize_t n = ::recv(int(socket), buffer, size_t(length), 0);
    if (n == 0) errno = 0;
    return int(n);
}

} // namespace cmlib
