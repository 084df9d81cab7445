/*
 * Keeps client connections that are not yet ready to be served, watching them in one epoll set
 * together with a listening socket, a kill descriptor and an eventfd that wakes the poll. Each
 * connection is an entry in one list per phase (handshake, header, idle, ready). MoveTo appends at
 * the end with a fresh start time, so every list stays in deadline order and only fronts need
 * checking for expiry. Advance drives an entry through the hooks until it needs more input or is
 * ready, then TryHandOvers offers ready entries in order. Other threads return connections through
 * Park, the only part shared under a lock, and Poll takes them in.
 */
#include "cmlib/sockets/waiting_room.h"

#include <unistd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cmlib {

using phase = waiting_room_hooks::phase;
using progress = waiting_room_hooks::progress;
using refusal = waiting_room_hooks::refusal;

namespace {
// Tags of the room's own descriptors in epoll; connections carry their entry.
char listenTag, killTag, wakeTag;
// At most this many events per epoll_wait; the set is level-triggered, so the rest are reported by
// the next Poll.
constexpr int kEventsPerPoll = 256;
} // namespace

waiting_room::waiting_room()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

waiting_room::~waiting_room() { Close(); }

// Close first so a reopened room starts empty; the room's own descriptors carry tags so Poll can
// tell them from entries, and open_ is set last so Park succeeds only once watching is in place.
void waiting_room::Open(waiting_room_hooks* hooks, const connection_limits& limits, int listenSocket, int killFd) {
    Close();
    hooks_ = hooks;
    limits_ = limits;
    listenSocket_ = listenSocket;
    killFd_ = killFd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &listenTag;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listenSocket, &event);
    event.data.ptr = &killTag;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, killFd, &event);
    event.data.ptr = &wakeTag;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
    std::lock_guard guard(inboxLock_);
    open_ = true;
}

// Entries are unregistered before their lists are cleared because epoll holds pointers to them; no
// OnDropped is called for them here.
void waiting_room::Close() {
    std::vector<connection> parked;
    {
        std::lock_guard guard(inboxLock_);
        open_ = false;
        parked.swap(inbox_);
    }
    parked.clear();
    for (entry_list* list : {&handshake_, &header_, &idle_, &ready_}) {
        for (entry& e : *list) Unwatch(e);
        list->clear();
    }
    if (listenSocket_ != -1) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listenSocket_, nullptr);
    if (killFd_ != -1) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, killFd_, nullptr);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, wake_.get(), nullptr);
    listenSocket_ = killFd_ = -1;
}

waiting_room::entry_list& waiting_room::ListOf(phase where) {
    switch (where) {
    case phase::handshake: return handshake_;
    case phase::header: return header_;
    case phase::idle: return idle_;
    case phase::ready: break;
    }
    return ready_;
}

uint32_t waiting_room::TimeoutOf(phase where) const {
    switch (where) {
    case phase::handshake: return limits_.handshakeMs;
    case phase::header: return limits_.headerMs;
    case phase::idle: return limits_.keepAliveMs;
    case phase::ready: break;
    }
    return 0;
}

// splice keeps the node, so the entry's address held by epoll and its self iterator stay valid.
// With headerMs 5000 an entry moved at t gets deadline t+5s; a timeout of 0 gives time_point::max,
// which never expires.
waiting_room::entry_list::iterator waiting_room::MoveTo(entry_list& from, entry_list::iterator e, phase where) {
    entry_list& to = ListOf(where);
    to.splice(to.end(), from, e);
    e->where = where;
    e->since = clock::now();
    const uint32_t timeout = TimeoutOf(where);
    e->deadline = timeout == 0 ? clock::time_point::max() : e->since + std::chrono::milliseconds(timeout);
    return e;
}

// events 0 means not registered: the first call adds, later ones modify, and an unchanged mask
// makes no system call.
void waiting_room::Watch(entry& e, uint32_t events) {
    if (e.events == events) return;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &e;
    ::epoll_ctl(epoll_.get(), e.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, e.conn.Socket(), &event);
    e.events = events;
}

void waiting_room::Unwatch(entry& e) {
    if (e.events == 0) return;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, e.conn.Socket(), nullptr);
    e.events = 0;
}

// The hook sees the connection and its phase before the entry is erased.
void waiting_room::Drop(entry_list& from, entry_list::iterator e, refusal why) {
    Unwatch(*e);
    hooks_->OnDropped(e->conn, why, e->where);
    from.erase(e);
}

// Built in a scratch list so MoveTo can splice it like any other entry; self lets an epoll pointer
// lead back to an iterator. An empty input buffer above 4096 bytes of capacity is released while
// the connection waits.
void waiting_room::Enter(connection c, phase where) {
    entry_list scratch;
    scratch.emplace_back();
    auto e = scratch.begin();
    e->self = e;
    e->conn = std::move(c);
    e->conn.SetWaitingMode();
    if (e->conn.input.empty() && e->conn.input.capacity() > 4096) e->conn.input.shrink_to_fit();
    MoveTo(scratch, e, where);
    Advance(e);
}

void waiting_room::Admit(connection c) { Enter(std::move(c), phase::handshake); }

// Returns false after Close, and c is moved from only on success, so a refused caller still holds
// the connection.
bool waiting_room::Park(connection& c) {
    {
        std::lock_guard guard(inboxLock_);
        if (!open_) return false;
        inbox_.push_back(std::move(c));
    }
    Wake();
    return true;
}

void waiting_room::Wake() noexcept {
    const uint64_t one = 1;
    // Poll only needs the eventfd to become readable; the count itself is not used.
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void waiting_room::Advance(entry_list::iterator e) {
    entry_list& list = ListOf(e->where);
    // A finished handshake falls through to reading in the same call, since the handshake may
    // already have buffered request bytes.
    if (e->where == phase::handshake) {
        switch (hooks_->Handshake(e->conn)) {
        case progress::done: MoveTo(list, e, phase::header); break;
        case progress::want_read: Watch(*e, EPOLLIN); return;
        case progress::want_write: Watch(*e, EPOLLOUT); return;
        case progress::closed: Drop(list, e, refusal::closed_by_peer); return;
        // Erased without OnDropped, since the hook has already reported the failure.
        case progress::failed:
            Unwatch(*e);
            list.erase(e);
            return; // the hook has said why
        }
    }
    if (e->where == phase::header || e->where == phase::idle) {
        entry_list& current = ListOf(e->where);
        // Bytes already held may form a complete request, in which case nothing is read.
        if (!hooks_->RequestComplete(e->conn)) {
            const size_t before = e->conn.input.size();
            const progress read = hooks_->ReadInput(e->conn, limits_.maxHeaderBytes);
            // A peer may send its request and close its side at once (half
            // close): the request is still answered.
            if (read == progress::closed && !hooks_->RequestComplete(e->conn)) {
                // A peer ending a kept-alive connection is the normal end of it.
                if (e->where == phase::idle && e->conn.input.empty()) {
                    Unwatch(*e);
                    current.erase(e);
                } else {
                    Drop(current, e, refusal::closed_by_peer);
                }
                return;
            }
            if (read == progress::failed) {
                Unwatch(*e);
                current.erase(e);
                return;
            }
            // Fresh bytes turn a kept-alive connection into a header one, restarting its clock
            // with headerMs instead of keepAliveMs.
            if (e->where == phase::idle && e->conn.input.size() > before) MoveTo(current, e, phase::header);
        }
        // An incomplete request that has reached maxHeaderBytes also goes on to ready.
        if (!hooks_->RequestComplete(e->conn) && e->conn.input.size() < limits_.maxHeaderBytes) {
            Watch(*e, EPOLLIN);
            return;
        }
        Unwatch(*e);
        MoveTo(ListOf(e->where), e, phase::ready);
    }
    TryHandOvers();
}

// Served mode is set just before each offer and undone when HandOver refuses; stopping at the
// first refusal keeps later ready entries behind the front.
void waiting_room::TryHandOvers() {
    while (!ready_.empty()) {
        entry& e = ready_.front();
        e.conn.SetServedMode(limits_.bodyMs, limits_.sendMs);
        if (!hooks_->HandOver(e.conn)) {
            e.conn.SetWaitingMode();
            return;
        }
        ready_.pop_front();
    }
}

// Only the swap runs under the lock; connections with no input left wait as idle under
// keepAliveMs, the others as header.
void waiting_room::TakeParked() {
    {
        std::lock_guard guard(inboxLock_);
        taken_.swap(inbox_);
    }
    // A pipelined request's first bytes, or TLS records already read, may
    // be here before the socket ever turns readable again: Enter reads at once.
    for (connection& c : taken_) {
        const phase where = c.input.empty() ? phase::idle : phase::header;
        Enter(std::move(c), where);
    }
    taken_.clear();
}

// Prefers the front of idle; otherwise the front entry with the earlier start time from header and
// handshake. Ready entries are never evicted, and false means nothing could be.
bool waiting_room::EvictOne() {
    entry_list* oldest = nullptr;
    if (!idle_.empty()) {
        oldest = &idle_;
    } else {
        for (entry_list* list : {&header_, &handshake_})
            if (!list->empty() && (!oldest || list->front().since < oldest->front().since)) oldest = list;
    }
    if (!oldest) return false;
    Drop(*oldest, oldest->begin(), refusal::evicted);
    return true;
}

// Only fronts are checked, since each list is in deadline order.
void waiting_room::ExpireDue(clock::time_point now) {
    for (entry_list* list : {&handshake_, &header_, &idle_}) {
        while (!list->empty() && list->front().deadline <= now) {
            // An idle keep-alive connection that ends is no refusal: quietly.
            if (list == &idle_) {
                Unwatch(list->front());
                list->pop_front();
            } else {
                Drop(*list, list->begin(), refusal::timed_out);
            }
        }
    }
}

int waiting_room::MillisecondsToNextDeadline(clock::time_point now) const {
    clock::time_point next = clock::time_point::max();
    for (const entry_list* list : {&handshake_, &header_, &idle_})
        if (!list->empty()) next = std::min(next, list->front().deadline);
    // Connections waiting for a thread are offered again now and then, in
    // case the thread that would have woken the room never came to be.
    if (!ready_.empty()) next = std::min(next, now + std::chrono::milliseconds(100));
    // -1 makes epoll_wait block until an event.
    if (next == clock::time_point::max()) return -1;
    if (next <= now) return 0;
    // Rounded up, so that the wake-up finds the deadline passed.
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

waiting_room::poll_result waiting_room::Poll() {
    poll_result result;
    epoll_event events[kEventsPerPoll];
    const int timeout = MillisecondsToNextDeadline(clock::now());
    // On error n is -1 and both loops run no iterations.
    const int n = ::epoll_wait(epoll_.get(), events, kEventsPerPoll, timeout);
    bool woken = false;
    // This first pass only notes the room's own descriptors, so a kill is seen before any entry is
    // advanced.
    for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listenTag) {
            result.listenReadable = true;
        } else if (tag == &killTag) {
            result.killed = true;
        } else if (tag == &wakeTag) {
            woken = true;
        }
    }
    // On kill nothing is advanced, taken in or expired, and the wake count is left unread.
    if (result.killed) return result;
    for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listenTag || tag == &killTag || tag == &wakeTag) continue;
        // Only the entry being advanced can leave the room in this loop.
        entry* e = static_cast<entry*>(tag);
        // An entry whose registration was already removed has no watch left, so its event is
        // skipped.
        if (e->events == 0) continue;
        Advance(e->self);
    }
    if (woken) {
        uint64_t count;
        // Reading resets the eventfd counter, so the next epoll_wait does not return at once for
        // wakes already handled.
        [[maybe_unused]] ssize_t r = ::read(wake_.get(), &count, sizeof count);
        TakeParked();
        TryHandOvers();
    }
    // A fresh time is taken, since advancing and handing over may have taken a while.
    ExpireDue(clock::now());
    return result;
}

} // namespace cmlib
