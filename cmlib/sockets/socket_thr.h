#pragma once
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/sockets/transfer.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"
#include "platform/event.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

private:
    std::mutex ownerLock_;  // held while the pool is used, so LeavePool waits for that
    thread_pool<Thread, Log>* owner_;
};

// A pooled connection thread: waits for work, serves one connection, closes
// it and returns itself to its pool. Derived classes serve in DoFullWork.
template <class Thread, class Log>
class socket_thr : public CLiteThreadWrapper, public thread_busy<Thread, Log> {
public:
    explicit socket_thr(thread_pool<Thread, Log>* owner) : thread_busy<Thread, Log>(owner) {}
    ~socket_thr() override {
        // A connection handed over but never served is still ours to close.
        int socket = socket_.exchange(-1);
        if (socket != -1) ::close(socket);
    }

    uint32_t Run() override;

    // The hand-over from the accept thread (pool lock held).
    void Attach(Log* log, int socket, const char* peer) {
        log_.store(log);
        {
            std::lock_guard guard(socketLock_);
            socket_.store(socket);
        }
        std::snprintf(peer_, sizeof peer_, "%s", peer);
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

    const char* PeerAddress() const noexcept { return peer_; }

protected:
    // Serves the current connection.
    virtual void DoFullWork() {}
    virtual void OnUnknownError() {}
    virtual send_function GetSendFunction() { return &PlainSocketSend; }
    virtual receive_function GetReceiveFunction() { return &PlainSocketReceive; }
    virtual io_handle GetHandle() { return io_handle(socket_.load()); }
    virtual bool security_handshake(int /*socket*/) { return true; }
    virtual void OnConnectionClosed() {}
    virtual void OnServed(int64_t /*durationMs*/) {}
    virtual void OnReserved() {}

    // True from RequestStop until the stop is over: the kill event's state
    // without a system call, for checks on every transferred block.
    bool StopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
    void StopFinished() noexcept { stopRequested_.store(false); }

    Log* log() const noexcept { return log_.load(); }
    int Socket() const noexcept { return socket_.load(); }
    // Serves the handed-over connection on the calling thread, closes it and
    // gives the thread back to its pool.
    void ServeConnection();

private:
    void CloseSocket() noexcept {
        int socket;
        {
            std::lock_guard guard(socketLock_);
            socket = socket_.exchange(-1);
        }
        if (socket == -1) return;
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }

    std::atomic<Log*> log_{nullptr};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint32_t> handovers_{0};
    platform::Event workEvent_{platform::ResetMode::Manual};
    // Guards closing the socket against a shutdown from the stopping thread,
    // so that the stopping thread never touches a reused descriptor number.
    std::mutex socketLock_;
    std::atomic<int> socket_{-1};
    char peer_[INET_ADDRSTRLEN] = {};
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
        for (;;) {
            int signalled = platform::WaitForAny({&KillEvent(), &workEvent_}, -1);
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
        try {
            if (!security_handshake(socket)) throw exception("security_handshake error");
            DoFullWork();
        } catch (const exception& e) {
            if (Log* l = log()) l->Error("socket_thr: DoFullWork throws: %s\n", e.what());
        } catch (...) {
            if (Log* l = log()) l->Error("socket_thr: DoFullWork throws: UNKNOWN exception\n");
            OnUnknownError();
        }
        CloseSocket();
        OnConnectionClosed();
    }
    // Reset before release: the next hand-over may set it right after.
    workEvent_.Reset();
    this->ReturnToPool(static_cast<Thread*>(this));
}

} // namespace cmlib
