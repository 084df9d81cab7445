#pragma once
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/connection_limits.h"
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/sockets/transfer.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"
#include "platform/event.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>

namespace cmlib {

// Remembers the pool that created the thread, to give the thread back.
template <class Thread, class Log>
class thread_busy {
public:
    explicit thread_busy(thread_pool<Thread, Log>* owner) : owner_(owner) {}
    virtual ~thread_busy() = default;

    // The pool gives the thread up: a thread still serving after its stop
    // time-out may end after the pool is gone, so it must never reach it again.
    void LeavePool() noexcept {
        std::lock_guard guard(ownerLock_);
        owner_ = nullptr;
    }

protected:
    // Returns the thread to its pool, unless the pool has given it up.
    void ReturnToPool(Thread* thread) {
        std::lock_guard guard(ownerLock_);
        if (owner_) owner_->ReleaseThread(thread);
    }
    bool ParkWithPool(Thread* thread, connection& c) {
        std::lock_guard guard(ownerLock_);
        return owner_ && owner_->ParkConnectionOf(thread, c);
    }
    bool RetireFromPool(Thread* thread) {
        std::lock_guard guard(ownerLock_);
        return !owner_ || owner_->RetireIfIdle(thread);
    }
    bool PoolTakesParked() {
        std::lock_guard guard(ownerLock_);
        return owner_ && owner_->TakesParkedConnections();
    }
    uint32_t PoolIdleMs() {
        std::lock_guard guard(ownerLock_);
        return owner_ ? owner_->ThreadIdleMs() : 0;
    }

private:
    std::mutex ownerLock_; // held while the pool is used, so LeavePool waits for that
    thread_pool<Thread, Log>* owner_;
};

// A pooled connection thread: waits for work, serves one connection, closes
// it and returns itself to its pool. Derived classes serve in DoFullWork.
template <class Thread, class Log>
class socket_thr : public CLiteThreadWrapper, public thread_busy<Thread, Log> {
public:
    explicit socket_thr(thread_pool<Thread, Log>* owner) : thread_busy<Thread, Log>(owner) {}

    uint32_t Run() override;

    // The hand-over from the listener (pool lock held): the thread owns c now.
    void Attach(Log* log, connection& c, const connection_limits& limits = {}) {
        log_.store(log);
        limits_ = limits;
        std::lock_guard guard(socketLock_);
        connection_ = std::move(c);
        socket_.store(connection_.Socket());
    }
    // A bare socket, served as a pooled thread would serve it.
    void Attach(Log* log, int socket, const char* peer) {
        connection c(platform::UniqueFd(socket), 0, peer, nullptr);
        Attach(log, c);
    }
    platform::Event& WorkEvent() noexcept { return workEvent_; }
    // Ends the hand-over: publishes what Attach and the manager's hooks set,
    // then wakes the thread.
    void StartWork() noexcept {
        handovers_.fetch_add(1, std::memory_order_release);
        workEvent_.Set();
    }

    // Asks the thread to end without waiting: sets the kill event and shuts
    // the connection down, which wakes every blocking transfer.
    void RequestStop() noexcept {
        stopRequested_.store(true);
        KillEvent().Set();
        std::lock_guard guard(socketLock_);
        int socket = socket_.load();
        if (socket != -1) ::shutdown(socket, SHUT_RDWR);
    }

    const char* PeerAddress() const noexcept { return connection_.Peer(); }

protected:
    // Serves the current connection.
    virtual void DoFullWork() {}
    virtual void OnUnknownError() {}
    virtual send_function GetSendFunction() { return &PlainSocketSend; }
    virtual receive_function GetReceiveFunction() { return &PlainSocketReceive; }
    virtual io_handle GetHandle() { return io_handle(socket_.load()); }
    virtual bool security_handshake(int /*socket*/) { return true; }
    // Before the socket is closed; orderly after a complete exchange, so that
    // a closing message may still be sent.
    virtual void OnConnectionClosing(connection& /*c*/, bool /*orderly*/) {}
    virtual void OnConnectionClosed() {}
    virtual void OnServed(int64_t /*durationMs*/) {}
    virtual void OnReserved() {}

    // True from RequestStop until the stop is over: the kill event's state
    // without a system call, for checks on every transferred block.
    bool StopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
    void StopFinished() noexcept { stopRequested_.store(false); }

    Log* log() const noexcept { return log_.load(); }
    int Socket() const noexcept { return socket_.load(); }
    connection& Connection() noexcept { return connection_; }
    const connection_limits& Limits() const noexcept { return limits_; }
    // DoFullWork: the connection stays open and waits for its next request
    // in the listener, without this thread.
    void KeepWaiting() noexcept { keepWaiting_ = true; }
    // Whether KeepWaiting can work: a listening pool takes connections back.
    bool CanKeepWaiting() const noexcept { return canKeepWaiting_; }
    // DoFullWork: the exchange ended as the protocol says.
    void EndedOrderly() noexcept { orderly_ = true; }
    // Serves the handed-over connection on the calling thread, closes it and
    // gives the thread back to its pool.
    void ServeConnection();

private:
    // Takes the connection out of reach of RequestStop first.
    connection TakeConnection() noexcept {
        std::lock_guard guard(socketLock_);
        socket_.store(-1);
        return std::move(connection_);
    }

    std::atomic<Log*> log_{nullptr};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint32_t> handovers_{0};
    platform::Event workEvent_{platform::ResetMode::Manual};
    // Guards closing the socket against a shutdown from the stopping thread,
    // so that the stopping thread never touches a reused descriptor number.
    std::mutex socketLock_;
    std::atomic<int> socket_{-1};
    connection connection_;
    connection_limits limits_;
    bool keepWaiting_ = false;
    bool canKeepWaiting_ = false;
    bool orderly_ = false;
};

template <class Thread, class Log>
uint32_t socket_thr<Thread, Log>::Run() {
    const unsigned threadId = ThreadId();
    // A write to a connection the peer has closed must fail with EPIPE, not
    // end the process (sendfile and the TLS library's writes raise SIGPIPE).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (Log* l = log()) l->Information("socket_thr: Socket thread 0x%08x started...\n", threadId);
    try {
        const uint32_t idleMs = this->PoolIdleMs();
        const int waitMs = idleMs == 0 || idleMs > uint32_t(INT_MAX) ? -1 : int(idleMs);
        for (;;) {
            int signalled = platform::WaitForAny({&KillEvent(), &workEvent_}, waitMs);
            if (signalled == platform::kWaitTimeout) {
                if (this->RetireFromPool(static_cast<Thread*>(this))) break;
                continue;
            }
            if (signalled != 1) break;
            // Pairs with StartWork: the event's wake-up is outside the
            // language's memory model.
            handovers_.load(std::memory_order_acquire);
            auto start = std::chrono::steady_clock::now();
            ServeConnection();
            auto elapsed = std::chrono::steady_clock::now() - start;
            OnServed(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        }
    } catch (...) {
        if (Log* l = log()) l->Error("socket_thr: Socket thread 0x%08x: Unknown exception\n", threadId);
    }
    if (Log* l = log()) l->Information("socket_thr: Socket thread 0x%08x started ACCOMPLISHED\n", threadId);
    return 0;
}

template <class Thread, class Log>
void socket_thr<Thread, Log>::ServeConnection() {
    const int socket = socket_.load();
    if (socket == -1) {
        if (Log* l = log()) l->Error("socket_thr: The socket handle does not created!!!\n");
    } else {
        keepWaiting_ = false;
        orderly_ = false;
        canKeepWaiting_ = this->PoolTakesParked();
        try {
            if (!security_handshake(socket)) throw exception("security_handshake error");
            DoFullWork();
        } catch (const exception& e) {
            if (Log* l = log()) l->Error("socket_thr: DoFullWork throws: %s\n", e.what());
        } catch (...) {
            if (Log* l = log()) l->Error("socket_thr: DoFullWork throws: UNKNOWN exception\n");
            OnUnknownError();
        }
        connection served = TakeConnection();
        if (!(keepWaiting_ && !StopRequested() && this->ParkWithPool(static_cast<Thread*>(this), served))) {
            OnConnectionClosing(served, orderly_ && !StopRequested());
            served.Close();
            OnConnectionClosed();
        }
    }
    // Reset before release: the next hand-over may set it right after.
    workEvent_.Reset();
    this->ReturnToPool(static_cast<Thread*>(this));
}

} // namespace cmlib
