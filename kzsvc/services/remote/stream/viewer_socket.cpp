#include "kzsvc/services/remote/stream/viewer_socket.h"
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/openssl_support.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace kzsvc {

namespace {

int ClampedLength(size_t length) { return length > size_t(INT_MAX) ? INT_MAX : int(length); }

class plain_viewer_socket final : public viewer_socket {
public:
    explicit plain_viewer_socket(cmlib::connection&& c) : connection_(std::move(c)) {}

    int Descriptor() const noexcept override { return connection_.Socket(); }
    ssize_t Write(const void* data, size_t length) noexcept override {
        for (;;) {
            const ssize_t sent = ::send(connection_.Socket(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) return sent;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }
    ssize_t Read(void* buffer, size_t length) noexcept override {
        for (;;) {
            const ssize_t got = ::recv(connection_.Socket(), buffer, length, MSG_DONTWAIT);
            if (got > 0) return got;
            if (got == 0) return -1;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }
    bool WaitsForInput() const noexcept override { return false; }

private:
    cmlib::connection connection_;
};

class tls_viewer_socket final : public viewer_socket {
public:
    explicit tls_viewer_socket(cmlib::connection&& c) : connection_(std::move(c)) {
        // A write that would block is repeated from the same frame at the
        // same place, but the loop may hand it fewer bytes than before.
        SSL_set_mode(connection_.Tls(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }

    int Descriptor() const noexcept override { return connection_.Socket(); }
    ssize_t Write(const void* data, size_t length) noexcept override {
        const int sent = cmlib::tls::Send(Handle(), data, ClampedLength(length));
        waitsForInput_ = sent <= 0 && errno == EAGAIN && SSL_want_read(connection_.Tls());
        return Outcome(sent);
    }
    ssize_t Read(void* buffer, size_t length) noexcept override {
        return Outcome(cmlib::tls::Receive(Handle(), buffer, ClampedLength(length)));
    }
    bool WaitsForInput() const noexcept override { return waitsForInput_; }

private:
    cmlib::io_handle Handle() const noexcept { return cmlib::io_handle(connection_.Tls()); }
    // errno says why after a result of 0 or less: EAGAIN is for later,
    // anything else (0 at the peer's close) ends the connection.
    static ssize_t Outcome(int result) noexcept {
        if (result > 0) return result;
        return errno == EAGAIN ? 0 : -1;
    }

    cmlib::connection connection_;
    bool waitsForInput_ = false;
};

} // namespace

std::unique_ptr<viewer_socket> MakeViewerSocket(cmlib::connection&& c) {
    cmlib::connection taken(std::move(c));
    // The socket core's sockets are non-blocking already, and send without
    // waiting for acknowledgements (TCP_NODELAY): a frame's last segment too.
    if (!taken) return nullptr;
    if (taken.Tls()) return std::make_unique<tls_viewer_socket>(std::move(taken));
    return std::make_unique<plain_viewer_socket>(std::move(taken));
}

} // namespace kzsvc
