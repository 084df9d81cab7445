#pragma once
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/connection_limits.h"
#include "cmlib/sockets/http_answer.h"
#include "cmlib/sockets/http_header.h"
#include "cmlib/sockets/shortage_report.h"
#include "cmlib/sockets/socket_log.h"
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cmlib {

// A failure of one connection caused by load (descriptors or memory running
// out), not by the listener: the accept loop pauses and carries on.
class load_shortage : public exception {
public:
    using exception::exception;
};

// Owns one listening TCP socket and the event loop that accepts, runs TLS
// handshakes, reads requests (header and body, each under a deadline) and
// sends every answer without blocking; pooled threads only produce answers
// (thread_pool). No peer holds a thread: waiting for a peer costs a
// descriptor and the bytes held for it, each wait has a deadline, and an
// answer's memory (and what it holds, such as a budget's share) is given
// back once it is sent or its deadline has passed.
// Classes derived from it that override hooks call StopListeningIfActive in
// their own destructor, while their hooks still exist.
class socket_manager : public CLiteThreadWrapper, public thread_pool {
public:
    using clock = std::chrono::steady_clock;
    enum class progress { done, want_read, want_write, closed, failed };
    // Where a connection is: waiting for its handshake, a request header
    // (idle: for the first byte of its next one), a request body, a thread
    // (queued), its answer from a thread (served), its answer to leave, or the
    // peer's end after ours (closing: what it still sends is read and dropped,
    // so that the close does not reset the answer on its way).
    enum class phase { handshake, header, idle, body, queued, served, sending, closing };

    // Accepting pauses after a failure: for a shortage this long, for any
    // other failure twice as long as after the one before, up to the maximum.
    static constexpr uint32_t kShortagePauseMs = 100;
    static constexpr uint32_t kMaxFailurePauseMs = 5000;
    // Descriptors kept free for the log, files being served and the threads.
    static constexpr size_t kReservedDescriptors = 64;

    socket_manager();
    ~socket_manager() override;

    // Creates the listening socket and starts the event loop. Port 0 takes a
    // free port (see GetPort). Throws cmlib::exception naming the operation,
    // the port and the system's reason.
    template <class Log>
    void Listen(uint16_t port, Log* log, int backlog) {
        ListenWithLog(port, BridgeTo(log), backlog);
    }
    void ListenWithLog(uint16_t port, std::shared_ptr<socket_log> log, int backlog);
    // Stops accepting, closes every connection, stops the pool. Safe when idle.
    virtual void StopListening();

    uint32_t Run() override;

    uint16_t GetPort() const noexcept { return port_.load(); }
    // Time-outs and bounds; take effect at the next Listen.
    void SetLimits(const connection_limits& limits) noexcept { limits_ = limits; }
    const connection_limits& Limits() const noexcept { return limits_; }
    // Connections held now, in any phase (taken-over ones until they close).
    size_t ConnectionCount() const { return census_->Total(); }

protected:
    struct loop;
    // One connection and everything the core keeps for it.
    struct session {
        uint64_t id = 0;
        loop* home = nullptr; // the event loop that serves it, for its whole life
        connection conn;
        phase where = phase::handshake;
        clock::time_point since;
        clock::time_point deadline = clock::time_point::max();
        uint32_t events = 0; // registered with epoll, 0 when not
        bool firstRequest = true;
        bool closeAfterAnswer = false;
        // The peer may still be sending (a refused body): its end is awaited
        // before ours, so that our answer is not lost to a reset.
        bool lingerOnClose = false;
        bool lowWaterSet = false; // unsentLowWaterBytes applies to its socket
        // The request being read or answered.
        http_header request;
        std::string body;
        long long bodyLeft = 0;
        // The answer being sent.
        http_answer answer;
        size_t headSent = 0;
        uint64_t bodySent = 0;
        uint64_t sentInAll = 0; // of this answer, for the minimum rate
        std::string pending;    // a file block being written through TLS
        size_t pendingSent = 0;
        // Shared with the job that produces the answer: 0 queued, 1 taken, 2 given up.
        std::shared_ptr<std::atomic<int>> ticket;
    };

    void StopListeningIfActive() {
        if (active_) StopListening();
    }

    // Hooks of the services and of the layers above.
    virtual void PrepareSecurity() {}
    virtual void ReleaseSecurity() {}
    virtual void OnAccept(int /*socket*/, uint32_t& /*context*/) {}
    // A handler for a pooled thread (and one for the event loop).
    virtual std::unique_ptr<socket_thr> CreateThread() = 0;

    // The transport: plain TCP here, TLS in the TLS layer.
    virtual progress Handshake(connection& /*c*/) { return progress::done; }
    // Appends what has arrived to c.input, up to limit bytes in all.
    virtual progress ReadInput(connection& c, size_t limit);
    // Writes without waiting: bytes written, or -1 with errno (EAGAIN: later).
    virtual ssize_t WriteBytes(session& s, const void* data, size_t length, bool more);
    virtual ssize_t WriteFile(session& s, int file, uint64_t offset, size_t length);
    // Before an orderly close after a complete exchange.
    virtual void OnClosing(connection& /*c*/, bool /*orderly*/) {}
    // True for a transport that carries other protocols' bytes (TLS on the
    // plain port is refused at once by the HTTP layer).
    virtual bool IsSecure() const noexcept { return false; }

    // The protocol: new input (or a pipelined request) for s in a reading phase.
    virtual void OnInput(session& s) = 0;
    // The answer has been sent: what comes next (the HTTP layer reads the
    // next request or closes).
    virtual void OnAnswerSent(session& s) = 0;

    // For the protocol layer (event loop thread only).
    void SetPhase(session& s, phase where, uint32_t timeoutMs);
    // False when the connection had to be closed (it can't be watched).
    bool Watch(session& s, uint32_t events);
    void Close(session& s, bool orderly);
    // Ends our side after a complete exchange and waits briefly for the peer's.
    void CloseAfterAnswer(session& s);
    // Starts sending s.answer.
    void StartAnswer(session& s);
    // Hands the request to a pooled thread; job fills the answer.
    void Queue(session& s, std::function<void(socket_thr&, http_answer&)> job);
    // The handler of s's event loop, for answers made without a thread.
    socket_thr& LoopHandler(session& s) noexcept;
    socket_log* log() const noexcept { return log_.get(); }
    const connection_limits& Effective() const noexcept { return effective_; }
    // Called when a queued request's deadline passes: the answer to send.
    virtual void OnQueueTimeout(session& s) = 0;

private:
    struct inbox;
    // Resource exhaustion (pause and retry) or a failure of one connection
    // (retry) rather than of the listening socket.
    static bool IsShortage(int error);
    static bool IsConnectionFailure(int error);
    // Doubles from kShortagePauseMs with each failure in a row.
    static uint32_t FailurePauseMs(unsigned failuresInARow);
    void RunLoop(loop& l);
    void AcceptSome(loop& l);
    bool AcceptOne(loop& l);
    // Stops watching the listening socket for pauseMs, so that a failing
    // accept neither spins nor keeps the loop from its connections.
    void PauseAccepting(loop& l, uint32_t pauseMs);
    void ResumeAcceptingIfDue(loop& l, clock::time_point now);
    // A failure of the listening socket or of the loop's wait: logged once
    // while it lasts (Error), the pause before the next try returned.
    uint32_t NoteFailure(loop& l, const std::string& what);
    void NoteAccepted();
    void Admit(loop& l, platform::UniqueFd socket, const sockaddr_in& address);
    // Closes the longest waiting connection of l (of address, when ofAddress):
    // idle ones first. False when none may go.
    bool EvictOne(loop& l, uint32_t address, bool ofAddress);
    // Asks the other loops to close one waiting connection of address.
    void EvictElsewhere(loop& l, uint32_t address);
    void ReportRefusal(shortage_report& report, const char* what, const char* peer);
    void OnEvent(session& s, uint32_t events);
    void Advance(session& s);
    void ContinueSending(session& s);
    void TakeAnswers(loop& l);
    void ExpireDue(loop& l, clock::time_point now);
    // Until the next deadline or the end of an accept pause.
    static int MillisecondsToNextDeadline(const loop& l, clock::time_point now);
    // Takes s out of its loop's watch and deadlines; closingSocket: its
    // descriptor is closed next, which ends the watch by itself.
    void Forget(session& s, bool closingSocket);
    void CloseAll();

    std::shared_ptr<socket_log> log_;
    std::atomic<int> listenSocket_{-1};
    std::atomic<uint16_t> port_{0};
    bool active_ = false;
    connection_limits limits_;
    connection_limits effective_; // limits_ as far as the descriptors allow
    std::shared_ptr<connection_census> census_ = std::make_shared<connection_census>();
    // The first runs on the listener's own thread (Run), the others on threads of their own.
    std::vector<std::unique_ptr<loop>> loops_;
    std::mutex reportLock_; // the loops share the refusal reports
    shortage_report shortage_, failures_, addressEvictions_, totalRefusals_, evictions_, watchFailures_;
};

} // namespace cmlib
