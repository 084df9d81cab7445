#include "cmlib/sockets/transfer.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace cmlib {

namespace {

enum class Step { Retry, Done, Fail };

// What a result of 0 or -1 means, from errno.
Step Classify(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return Step::Retry;
    if (error == EINPROGRESS) return Step::Done;
    return Step::Fail;
}

int Piece(size_t left) {
    return left > size_t(INT_MAX) ? INT_MAX : int(left);
}

} // namespace

int SendAll(io_handle handle, const void* data, size_t length, void* context,
            progress_callback progress, send_function send) {
    if (!data || length == 0 || handle == kInvalidHandle) return kTransferInvalidParameter;
    if (progress && !progress(context, kProgressSending, 0, length)) return kTransferAborted;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        errno = 0;
        int n = send(handle, bytes + done, Piece(length - done));
        if (n > 0) {
            done += size_t(n);
            if (progress && !progress(context, kProgressSending, done, length)) return kTransferAborted;
            continue;
        }
        int error = errno;
        switch (Classify(error)) {
        case Step::Retry: continue;
        case Step::Done: return 0;
        case Step::Fail: return error;
        }
    }
    return 0;
}

int ReceiveAll(io_handle handle, void* buffer, size_t length, void* context,
               progress_callback progress, receive_function receive, size_t& received) {
    if (!buffer || length == 0 || handle == kInvalidHandle) return kTransferInvalidParameter;
    if (progress && !progress(context, kProgressReceiving, 0, length)) return kTransferAborted;
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        errno = 0;
        int n = receive(handle, bytes + done, Piece(length - done));
        if (n > 0) {
            done += size_t(n);
            if (progress && !progress(context, kProgressReceiving, done, length)) return kTransferAborted;
            continue;
        }
        int error = errno;
        Step step = Classify(error);
        if (step == Step::Retry) continue;
        // An orderly close (error 0) ends the transfer like a pending one.
        if (step == Step::Done || error == 0) break;
        return error;
    }
    received = done;
    return 0;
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
