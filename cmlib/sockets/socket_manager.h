#pragma once
#include "cmlib/sockets/shortage_report.h"
#include "cmlib/sockets/socket_error.h"
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace cmlib {

// A failure of one connection caused by load (descriptors, threads or the
// pool's limit running out), not by the listener: the accept loop pauses and
// carries on instead of counting it towards giving up.
class load_shortage : public exception {
public:
    using exception::exception;
};

// Owns one listening TCP socket and the accept thread; hands each accepted
// connection to a pooled Thread. Classes derived from it that override hooks
// call StopListening in their own destructor, while their hooks still exist.
template <class Manager, class Thread, class Log>
class socket_manager : public CLiteThreadWrapper, public thread_pool<Thread, Log> {
public:
    static constexpr int kMaxConsecutiveFailures = 20;
    static constexpr int kShortagePauseMs = 100;

    socket_manager() = default;
    ~socket_manager() override { StopListeningIfActive(); }

    // The accept loop.
    uint32_t Run() override;

    // Creates the listening socket and starts the accept thread. Port 0 takes
    // a free port (see GetPort). Throws cmlib::exception.
    virtual void Listen(uint16_t port, Log* log, int backlog);
    // Stops accepting, stops and deletes the connection threads. Safe when idle.
    virtual void StopListening();
    // Hands a connection to a pooled thread; throws "Can't accept work thread".
    virtual void AcceptWorkThread(int socket, uint32_t context, const char* peer);
    virtual int Reserved() { return 0; }

    uint16_t GetPort() const noexcept { return port_.load(); }

protected:
    // For destructors: stops a listener that Listen has started and nothing has stopped since.
    void StopListeningIfActive() {
        if (active_) StopListening();
    }

protected:
    virtual void PrepareSecurity() {}
    virtual void OnAccept(int /*socket*/, uint32_t& /*context*/) {}
    virtual void ReleaseSecurity() {}
    virtual void PrepareThread(Thread* /*thread*/, uint32_t /*context*/) {}

    void InitThread(Thread* thread, const connection_handover& work) override {
        thread->Attach(log_, work.socket, work.peer);
        PrepareThread(thread, work.context);
    }

    Log* log_ = nullptr;

private:
    // Resource exhaustion (pause and retry) or a failure of one connection
    // (retry) rather than of the listening socket.
    static bool IsShortage(int error) {
        return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
    }
    static bool IsConnectionFailure(int error) {
        return error == ECONNABORTED || error == EINTR || error == EPROTO || error == EPERM ||
               error == ENETDOWN || error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET ||
               error == EHOSTUNREACH || error == EOPNOTSUPP || error == ENETUNREACH;
    }

    std::atomic<int> listenSocket_{-1};
    std::atomic<uint16_t> port_{0};
    bool active_ = false;
    shortage_report shortage_;  // the accept thread's
};

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::Listen(uint16_t port, Log* log, int backlog) {
    if (listenSocket_.load() != -1) StopListening();
    log_ = log;
    this->poolLog_ = log;
    port_ = 0;
    active_ = true;
    shortage_ = shortage_report{};
    PrepareSecurity();

    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) throw exception(SocketErrorText(errno));
    listenSocket_ = s;
    // Lets a restarted listener take its port while old connections linger
    // in TIME_WAIT; Linux still refuses a port that another socket listens on.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, backlog) != 0)
        throw exception(SocketErrorText(errno));

    Start();
    if (port == 0) {
        socklen_t length = sizeof address;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) port = ntohs(address.sin_port);
    }
    port_ = port;
    if (log_) log_->Information("socket_manager: listen the port %i is started\n", int(port));
}

template <class Manager, class Thread, class Log>
uint32_t socket_manager<Manager, Thread, Log>::Run() {
    if (log_) log_->Information("socket_manager: client connection thread is started...\n");
    int failures = 0;
    while (failures < kMaxConsecutiveFailures) {
        int accepted = -1;
        try {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            accepted = ::accept4(listenSocket_.load(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
            const int error = errno;
            if (KillEvent().IsSet()) {
                if (accepted != -1) ::close(accepted);
                break;
            }
            if (accepted == -1) {
                if (IsConnectionFailure(error)) continue;
                if (IsShortage(error)) throw load_shortage(SocketErrorText(error));
                throw exception(SocketErrorText(error));
            }
            char peer[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address.sin_addr, peer, sizeof peer);
            if (log_) log_->Trace("socket_manager: client is connected from %s...\n", peer);
            // Status line and body leave as separate writes; don't hold the
            // second one back for the first one's acknowledgement.
            int on = 1;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            uint32_t context = 0;
            OnAccept(accepted, context);
            AcceptWorkThread(accepted, context, peer);
            failures = 0;
            if (unsigned long retries = shortage_.End(); retries != 0 && log_)
                log_->Information("socket_manager: load shortage is over after %lu retries\n", retries);
        } catch (const load_shortage& e) {
            switch (shortage_.Failure()) {
            case shortage_report::line::first: LogException(log_, CMLIB_SOCKETS_HERE, e.what()); break;
            case shortage_report::line::summary:
                if (log_)
                    log_->Error("socket_manager: load shortage goes on, %lu retries so far: %s\n", shortage_.Retries(),
                                e.what());
                break;
            case shortage_report::line::none: break;
            }
            if (accepted != -1) ::close(accepted);
            KillEvent().Wait(kShortagePauseMs);
        } catch (const exception& e) {
            LogException(log_, CMLIB_SOCKETS_HERE, e.what());
            ++failures;
            if (accepted != -1) ::close(accepted);
        } catch (...) {
            LogUnknownException(log_, CMLIB_SOCKETS_HERE);
            ++failures;
            if (accepted != -1) ::close(accepted);
        }
    }
    if (log_) log_->Information("socket_manager: client connection thread is stopped\n");
    return 0;
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::AcceptWorkThread(int socket, uint32_t context, const char* peer) {
    connection_handover work{};
    std::snprintf(work.peer, sizeof work.peer, "%s", peer);
    work.socket = socket;
    work.context = context;
    Thread* thread = nullptr;
    {
        std::lock_guard guard(this->PoolLock());
        try {
            // Only the shortage's first refusal is worth a line.
            thread = this->GetThread(!shortage_.Active());
        } catch (const exception& e) {
            throw load_shortage(e.what());
        }
        if (thread) this->InitThread(thread, work);
    }
    if (!thread) throw load_shortage("Can't accept work thread");
    thread->StartWork();
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::StopListening() {
    KillEvent().Set();
    // Wakes the blocked accept; the descriptor is closed only after the
    // accept thread has ended, so that its number can't be reused under it.
    const int s = listenSocket_.load();
    if (s != -1) ::shutdown(s, SHUT_RDWR);
    Stop(5000);
    const int still = listenSocket_.exchange(-1);
    if (still != -1) ::close(still);
    // Threads first: a thread between hand-over and handshake still uses
    // the security context.
    this->Clear();
    ReleaseSecurity();
    active_ = false;
    if (log_) log_->Information("socket_manager: listen the port %i is stopped\n", int(port_.load()));
}

} // namespace cmlib
