#include "x11/connection.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "x11/reply.h"

namespace glasspane::x11 {

namespace {

std::string DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

// A connection being opened on a thread of its own, so that its callers can
// give up at their deadlines while it goes on.
struct Attempt {
    pid_t process = ::getpid();
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::shared_ptr<Connection> result; // null when the display could not be reached
};

std::mutex sharedLock;
std::shared_ptr<Connection> shared;
std::shared_ptr<Attempt> pending;
// Connections of a caller's own opened under a deadline (Open), one at a time.
std::mutex openLock;
std::shared_ptr<Attempt> opening;

std::shared_ptr<Attempt> StartAttempt() {
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt] {
        auto fresh = std::make_shared<Connection>();
        std::lock_guard lock(attempt->lock);
        if (fresh->Ok()) attempt->result = std::move(fresh);
        attempt->done = true;
        attempt->finished.notify_all();
    }).detach();
    return attempt;
}

// Waits until the deadline for the attempt in `slot` (guarded by `lock`),
// starting one when there is none (`started`). One still running stays in the
// slot for the next call (errno ETIMEDOUT); a finished one leaves it, with
// its connection or nullptr (errno ENXIO).
std::shared_ptr<Connection> AwaitAttempt(std::mutex& lock, std::shared_ptr<Attempt>& slot, Deadline deadline,
                                         bool& started) {
    std::shared_ptr<Attempt> attempt;
    {
        std::lock_guard guard(lock);
        // An attempt begun before a fork has no thread in this process.
        started = !slot || slot->process != ::getpid();
        if (started) slot = StartAttempt();
        attempt = slot;
    }
    {
        std::unique_lock waiting(attempt->lock);
        if (!attempt->finished.wait_until(waiting, deadline, [&] { return attempt->done; })) {
            errno = ETIMEDOUT;
            return nullptr;
        }
    }
    {
        std::lock_guard guard(lock);
        if (slot == attempt) slot.reset();
    }
    if (attempt->result && attempt->result->Usable()) return attempt->result;
    errno = ENXIO;
    return nullptr;
}

} // namespace

Connection::Connection() : name_(DisplayName()), owner_(::getpid()) {
    if (name_.empty()) return;
    int screenNumber = 0;
    c_ = xcb_connect(name_.c_str(), &screenNumber);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.rem ? it.data : nullptr;
}

Connection::~Connection() {
    if (!c_) return;
    if (::getpid() == owner_) {
        xcb_disconnect(c_);
    } else {
        // A forked child shares the socket with its parent; disconnecting would
        // shut it down for the parent too, so only our descriptor goes.
        ::close(xcb_get_file_descriptor(c_));
    }
}

std::shared_ptr<Connection> Connection::Shared(Deadline deadline) {
    // A server that has just come back may refuse the first connection (one
    // made while it was stopped is reset when it resumes): a few more tries.
    constexpr int kAttempts = 3;
    for (int tried = 0;;) {
        {
            std::lock_guard lock(sharedLock);
            if (shared && shared->Usable()) return shared;
            shared.reset();
        }
        bool started = false;
        std::shared_ptr<Connection> fresh = AwaitAttempt(sharedLock, pending, deadline, started);
        tried += started;
        std::lock_guard lock(sharedLock);
        if (fresh) {
            if (!shared) shared = std::move(fresh);
            return shared;
        }
        if (errno == ETIMEDOUT) return nullptr;
        if (tried >= kAttempts || std::chrono::steady_clock::now() >= deadline) return nullptr;
    }
}

std::shared_ptr<Connection> Connection::Open(Deadline deadline) {
    bool started = false;
    return AwaitAttempt(openLock, opening, deadline, started);
}

bool Connection::Usable() const { return Ok() && !abandoned_ && name_ == DisplayName() && ::getpid() == owner_; }

xcb_atom_t Connection::Atom(const char* name, Deadline deadline, bool onlyIfExists) const {
    if (!Ok()) return XCB_ATOM_NONE;
    {
        std::lock_guard lock(atomsLock_);
        if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
    }
    Wait wait;
    const auto reply = AwaitTyped<xcb_intern_atom_reply_t>(
        c_, xcb_intern_atom(c_, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name), deadline, wait);
    if (wait != Wait::Answered) abandoned_ = true;
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) {
        std::lock_guard lock(atomsLock_);
        atoms_.emplace(name, atom);
    }
    return atom;
}

} // namespace glasspane::x11
