#pragma once
#include "cmlib/sockets/socket_log.h"

#include <memory>

namespace cmlib {

class socket_manager;

// What one pooled thread works with while it produces answers: services
// derive their handlers from it (through http_socket_thr) and keep their
// per-thread buffers in it. It never touches a socket; the event loop sends
// what it produces. The manager makes one per pooled thread and one for its
// event loop (CreateThread), each used by one thread at a time.
class socket_thr {
public:
    explicit socket_thr(socket_manager* owner) noexcept : owner_(owner) {}
    virtual ~socket_thr() = default;
    socket_thr(const socket_thr&) = delete;
    socket_thr& operator=(const socket_thr&) = delete;

    // The core: before the first use.
    void SetLog(std::shared_ptr<socket_log> log) noexcept { log_ = std::move(log); }
    // The core, once the handler is made: what it keeps for all its answers
    // is opened now, so that a handler holds the same from its start to its end.
    virtual void Prepare() {}

protected:
    // Null when the listener logs nothing.
    socket_log* log() const noexcept { return log_.get(); }
    // Valid while the listener listens: a handler still running after its
    // listener stopped must not use it.
    socket_manager* Owner() const noexcept { return owner_; }

private:
    socket_manager* owner_;
    std::shared_ptr<socket_log> log_;
};

} // namespace cmlib
