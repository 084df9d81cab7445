#pragma once
// Where a listener's connections wait while they cost no thread: for the TLS
// handshake, for a whole request header, or idle between two requests. One
// thread (the accept thread) runs it over epoll; a connection goes to a
// pooled thread only once it has a request to answer, so peers that connect
// and send nothing, or send slowly, hold a descriptor and a few bytes each
// until their time-out, never a thread.
#include "cmlib/sockets/connection.h"
#include "cmlib/sockets/connection_limits.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace cmlib {

// What the room asks of its listener.
class waiting_room_hooks {
public:
    enum class progress { done, want_read, want_write, closed, failed };
    enum class refusal { address_limit, total_limit, evicted, timed_out, closed_by_peer };
    enum class phase { handshake, header, idle, ready };

    virtual ~waiting_room_hooks() = default;
    // One non-blocking step of the security handshake.
    virtual progress Handshake(connection& c) = 0;
    // Appends what has arrived to c.input, up to limit bytes in all: done
    // (nothing more for now), closed or failed.
    virtual progress ReadInput(connection& c, size_t limit) = 0;
    // True when c.input holds enough to serve (a whole request header).
    virtual bool RequestComplete(const connection& c) = 0;
    // Gives c to a pooled thread and returns true, or false when none is free.
    virtual bool HandOver(connection& c) = 0;
    // A connection the room closes without serving it.
    virtual void OnDropped(const connection& c, refusal why, phase where) = 0;
};

class waiting_room {
public:
    using clock = std::chrono::steady_clock;

    waiting_room();
    ~waiting_room();
    waiting_room(const waiting_room&) = delete;
    waiting_room& operator=(const waiting_room&) = delete;

    // Before the accept thread runs.
    void Open(waiting_room_hooks* hooks, const connection_limits& limits, int listenSocket, int killFd);
    // Drops every waiting connection; later parks are refused. After the
    // accept thread has ended.
    void Close();

    struct poll_result {
        bool listenReadable = false;
        bool killed = false;
    };
    // Accept thread: waits for anything to do (at most until the next
    // time-out) and does all of it except accepting.
    poll_result Poll();
    // Accept thread: a connection just accepted (already counted in the census).
    void Admit(connection c);
    // Makes room for one more connection by closing the longest waiting one
    // (idle ones first). False when none waits.
    bool EvictOne();

    // Any thread: a served connection that stays open waits again. False (c
    // untouched) when the room is closed.
    bool Park(connection& c);
    // Any thread: a pooled thread has become free.
    void Wake() noexcept;

    size_t ReadyCount() const noexcept { return ready_.size(); }
    size_t WaitingCount() const noexcept { return handshake_.size() + header_.size() + idle_.size() + ready_.size(); }

private:
    struct entry {
        connection conn;
        waiting_room_hooks::phase where = waiting_room_hooks::phase::header;
        clock::time_point since;
        clock::time_point deadline;
        uint32_t events = 0;             // registered with epoll, 0 when not
        std::list<entry>::iterator self; // stays valid across splices
    };
    using entry_list = std::list<entry>;

    // Puts c into the room in phase where and runs it as far as it goes.
    void Enter(connection c, waiting_room_hooks::phase where);
    entry_list& ListOf(waiting_room_hooks::phase where);
    uint32_t TimeoutOf(waiting_room_hooks::phase where) const;
    // Moves e (found in list from) into phase where, with a fresh deadline.
    entry_list::iterator MoveTo(entry_list& from, entry_list::iterator e, waiting_room_hooks::phase where);
    void Watch(entry& e, uint32_t events);
    void Unwatch(entry& e);
    void Drop(entry_list& from, entry_list::iterator e, waiting_room_hooks::refusal why);
    // Runs e as far as it goes without waiting.
    void Advance(entry_list::iterator e);
    void TryHandOvers();
    void TakeParked();
    void ExpireDue(clock::time_point now);
    int MillisecondsToNextDeadline(clock::time_point now) const;

    waiting_room_hooks* hooks_ = nullptr;
    connection_limits limits_;
    platform::UniqueFd epoll_;
    platform::UniqueFd wake_; // eventfd: parked connections or a free thread
    int listenSocket_ = -1;
    int killFd_ = -1;

    entry_list handshake_, header_, idle_, ready_;

    std::mutex inboxLock_;
    bool open_ = false; // guarded by inboxLock_
    std::vector<connection> inbox_;
    std::vector<connection> taken_; // the accept thread's, reused
};

} // namespace cmlib
