#pragma once
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/connection_limits.h"
#include "cmlib/sockets/shortage_report.h"
#include "cmlib/sockets/socket_error.h"
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/sockets/waiting_room.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"

#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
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
// connection to a pooled Thread once it has a request to serve. Until then,
// and between the requests of a kept-alive connection, the connection waits
// in the accept thread's waiting room with a time-out and costs no thread.
// Classes derived from it that override hooks call StopListening in their
// own destructor, while their hooks still exist.
template <class Manager, class Thread, class Log>
class socket_manager : public CLiteThreadWrapper, public thread_pool<Thread, Log>, protected waiting_room_hooks {
public:
    static constexpr int kMaxConsecutiveFailures = 20;
    static constexpr int kShortagePauseMs = 100;
    static constexpr int kAcceptsPerRound = 64;
    // Descriptors kept free for the log, files being served and the threads' events.
    static constexpr size_t kReservedDescriptors = 64;
    static constexpr size_t kDefaultMaxThreads = 64;

    socket_manager() { this->MaxSize().set(kDefaultMaxThreads); }
    ~socket_manager() override { StopListeningIfActive(); }

    // The accept loop.
    uint32_t Run() override;

    // Creates the listening socket and starts the accept thread. Port 0 takes
    // a free port (see GetPort). Throws cmlib::exception.
    virtual void Listen(uint16_t port, Log* log, int backlog);
    // Stops accepting, stops and deletes the connection threads. Safe when idle.
    virtual void StopListening();
    // Hands a connection with a request to a pooled thread; false when no
    // thread is free (the connection stays with the caller).
    virtual bool AcceptWorkThread(connection& c);
    virtual int Reserved() { return 0; }

    uint16_t GetPort() const noexcept { return port_.load(); }
    // Time-outs and bounds; takes effect at the next Listen.
    void SetLimits(const connection_limits& limits) noexcept { limits_ = limits; }
    const connection_limits& Limits() const noexcept { return limits_; }
    // Connections held now, waiting or served.
    size_t ConnectionCount() const { return census_->Total(); }

    bool ParkConnection(connection& c) override { return room_.Park(c); }
    bool TakesParkedConnections() const override { return active_; }
    uint32_t ThreadIdleMs() const override { return limits_.threadIdleMs; }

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

    void InitThread(Thread* thread, connection& work) override {
        const uint32_t context = work.context;
        thread->Attach(log_, work, effective_);
        PrepareThread(thread, context);
    }
    void OnThreadReleased() override { room_.Wake(); }

    // The waiting room's hooks: plain connections need no handshake and are
    // served as soon as they are accepted; the HTTP and TLS layers refine them.
    progress Handshake(connection& /*c*/) override { return progress::done; }
    progress ReadInput(connection& c, size_t limit) override;
    bool RequestComplete(const connection& /*c*/) override { return true; }
    bool HandOver(connection& c) override { return AcceptWorkThread(c); }
    void OnDropped(const connection& c, refusal why, phase where) override;

    Log* log_ = nullptr;

private:
    // Resource exhaustion (pause and retry) or a failure of one connection
    // (retry) rather than of the listening socket.
    static bool IsShortage(int error) {
        return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
    }
    static bool IsConnectionFailure(int error) {
        return error == ECONNABORTED || error == EINTR || error == EPROTO || error == EPERM || error == ENETDOWN ||
               error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH ||
               error == EOPNOTSUPP || error == ENETUNREACH;
    }
    // Accepts what is queued; false when the queue is empty.
    bool AcceptOne();
    void Admit(platform::UniqueFd socket, const sockaddr_in& address);
    void ReportRefusal(shortage_report& report, const char* what, const char* peer);

    std::atomic<int> listenSocket_{-1};
    std::atomic<uint16_t> port_{0};
    bool active_ = false;
    connection_limits limits_;
    connection_limits effective_; // limits_ as far as the descriptors allow
    std::shared_ptr<connection_census> census_ = std::make_shared<connection_census>();
    waiting_room room_;
    // The accept thread's.
    shortage_report shortage_;
    shortage_report addressRefusals_, totalRefusals_, evictions_, poolFull_;
};

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::Listen(uint16_t port, Log* log, int backlog) {
    if (listenSocket_.load() != -1) StopListening();
    log_ = log;
    this->poolLog_ = log;
    port_ = 0;
    active_ = true;
    shortage_ = shortage_report{};
    addressRefusals_ = totalRefusals_ = evictions_ = poolFull_ = shortage_report{};
    effective_ = limits_;
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
        const size_t room = descriptors.rlim_cur > kReservedDescriptors + 2 * this->MaxSize().get()
                                ? size_t(descriptors.rlim_cur) - kReservedDescriptors - 2 * this->MaxSize().get()
                                : 16;
        if (effective_.maxConnections > room) effective_.maxConnections = room;
    }
    PrepareSecurity();

    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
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

    room_.Open(this, effective_, s, KillEvent().WaitFd());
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
        const waiting_room::poll_result woken = room_.Poll();
        if (woken.killed || KillEvent().IsSet()) break;
        this->ReapRetired();
        // The busy spell is over once no request waits for a thread.
        if (room_.ReadyCount() == 0) poolFull_.End();
        if (!woken.listenReadable) continue;
        for (int round = 0; round < kAcceptsPerRound && failures < kMaxConsecutiveFailures; ++round) {
            try {
                if (!AcceptOne()) break;
                failures = 0;
                if (unsigned long retries = shortage_.End(); retries != 0 && log_)
                    log_->Information("socket_manager: load shortage is over after %lu retries\n", retries);
            } catch (const load_shortage& e) {
                switch (shortage_.Failure()) {
                case shortage_report::line::first: LogException(log_, CMLIB_SOCKETS_HERE, e.what()); break;
                case shortage_report::line::summary:
                    if (log_)
                        log_->Error("socket_manager: load shortage goes on, %lu retries so far: %s\n",
                                    shortage_.Retries(), e.what());
                    break;
                case shortage_report::line::none: break;
                }
                // Out of descriptors: the longest waiting connection makes room.
                if (!room_.EvictOne()) KillEvent().Wait(kShortagePauseMs);
                break;
            } catch (const exception& e) {
                LogException(log_, CMLIB_SOCKETS_HERE, e.what());
                ++failures;
            } catch (...) {
                LogUnknownException(log_, CMLIB_SOCKETS_HERE);
                ++failures;
            }
        }
    }
    if (log_) log_->Information("socket_manager: client connection thread is stopped\n");
    return 0;
}

template <class Manager, class Thread, class Log>
bool socket_manager<Manager, Thread, Log>::AcceptOne() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    platform::UniqueFd accepted(
        ::accept4(listenSocket_.load(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) return false;
        if (IsConnectionFailure(error)) return true;
        if (IsShortage(error)) throw load_shortage(SocketErrorText(error));
        throw exception(SocketErrorText(error));
    }
    Admit(std::move(accepted), address);
    return true;
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::Admit(platform::UniqueFd socket, const sockaddr_in& address) {
    char peer[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, peer, sizeof peer);
    if (log_) log_->Trace("socket_manager: client is connected from %s...\n", peer);
    const uint32_t host = ntohl(address.sin_addr.s_addr);
    auto admission = census_->Enter(host, effective_.maxConnections, effective_.maxConnectionsPerAddress);
    if (admission == connection_census::admission::over_total && room_.EvictOne())
        admission = census_->Enter(host, effective_.maxConnections, effective_.maxConnectionsPerAddress);
    if (admission == connection_census::admission::over_address) {
        ReportRefusal(addressRefusals_, "too many connections from one address", peer);
        return;
    }
    if (admission == connection_census::admission::over_total) {
        ReportRefusal(totalRefusals_, "too many connections", peer);
        return;
    }
    // Status line and body leave as separate writes; don't hold the
    // second one back for the first one's acknowledgement.
    int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection c(std::move(socket), host, peer, census_);
    OnAccept(c.Socket(), c.context);
    room_.Admit(std::move(c));
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::ReportRefusal(shortage_report& report, const char* what, const char* peer) {
    if (!log_) return;
    switch (report.Failure()) {
    case shortage_report::line::first:
        log_->Warning("socket_manager: %s, connection from %s refused\n", what, peer);
        break;
    case shortage_report::line::summary:
        log_->Warning("socket_manager: %s, %lu connections refused so far, the last from %s\n", what, report.Retries(),
                      peer);
        break;
    case shortage_report::line::none: break;
    }
}

template <class Manager, class Thread, class Log>
waiting_room_hooks::progress socket_manager<Manager, Thread, Log>::ReadInput(connection& c, size_t limit) {
    while (c.input.size() < limit) {
        const size_t had = c.input.size();
        const size_t want = limit - had < 16384 ? limit - had : 16384;
        c.input.resize(had + want);
        const ssize_t n = ::recv(c.Socket(), c.input.data() + had, want, 0);
        c.input.resize(had + (n > 0 ? size_t(n) : 0));
        if (n > 0) continue;
        if (n == 0) return progress::closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return progress::done;
        if (errno == EINTR) continue;
        return errno == ECONNRESET ? progress::closed : progress::failed;
    }
    return progress::done;
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::OnDropped(const connection& c, refusal why, phase where) {
    static const char* const phases[] = {"the handshake", "a request", "its next request", "a thread"};
    switch (why) {
    case refusal::evicted:
        if (log_ && evictions_.Failure() != shortage_report::line::none)
            log_->Warning(
                "socket_manager: connection limit reached: the longest waiting connections are closed "
                "(%lu so far, the last from %s)\n",
                evictions_.Retries(), c.Peer());
        break;
    case refusal::timed_out:
        if (log_) log_->Trace("socket_manager: %s waited too long for %s, closed\n", c.Peer(), phases[int(where)]);
        break;
    default:
        if (log_)
            log_->Trace("socket_manager: %s closed the connection while waiting for %s\n", c.Peer(),
                        phases[int(where)]);
        break;
    }
}

template <class Manager, class Thread, class Log>
bool socket_manager<Manager, Thread, Log>::AcceptWorkThread(connection& c) {
    Thread* thread = nullptr;
    bool returningSoon = false;
    {
        std::lock_guard guard(this->PoolLock());
        try {
            // Only the first refusal of a busy spell is worth a line.
            thread = this->GetThread(!poolFull_.Active());
        } catch (const exception& e) {
            if (poolFull_.Failure() == shortage_report::line::first) LogException(log_, CMLIB_SOCKETS_HERE, e.what());
            return false;
        }
        if (thread)
            this->InitThread(thread, c);
        else
            returningSoon = this->ThreadReturningSoon();
    }
    if (!thread) {
        if (!returningSoon) poolFull_.Failure();
        return false;
    }
    thread->StartWork();
    return true;
}

template <class Manager, class Thread, class Log>
void socket_manager<Manager, Thread, Log>::StopListening() {
    KillEvent().Set();
    // Wakes the accept thread; the descriptor is closed only after it has
    // ended, so that its number can't be reused under it.
    const int s = listenSocket_.load();
    if (s != -1) ::shutdown(s, SHUT_RDWR);
    Stop(5000);
    room_.Close();
    const int still = listenSocket_.exchange(-1);
    if (still != -1) ::close(still);
    // Threads first: a thread between hand-over and handshake still uses
    // the security context.
    active_ = false;
    this->Clear();
    ReleaseSecurity();
    if (log_) log_->Information("socket_manager: listen the port %i is stopped\n", int(port_.load()));
}

} // namespace cmlib
