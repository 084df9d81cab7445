/*
 * Runs an epoll-based IPv4 TCP server on one or more event loops. ListenWithLog binds the port,
 * gives each loop its epoll and wake eventfd, prepares the handlers and pool, and starts every
 * loop after the first on a thread of its own; Run serves the first loop. Each loop accepts
 * connections and admits them through one shared census. It moves each session through phases,
 * each with a deadline kept in the loop's ordered set. Pooled threads hand answers back through
 * the loop's inbox and eventfd, and coordinate with the loop through a session's ticket.
 * StopListening tears everything down in a fixed order.
 */
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/socket_error.h"

#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <pthread.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <tuple>

namespace cmlib {

namespace {
// epoll tags of the loop's own descriptors; sessions have ids from 16 on.
constexpr uint64_t kListenTag = 1, kKillTag = 2, kWakeTag = 3;
// Ready events beyond 256 are returned by the next epoll_wait.
constexpr int kEventsPerPoll = 256;
// Caps accepts per wakeup so that connections already held are served between bursts of new ones.
constexpr int kAcceptsPerRound = 64;
// One connection's share of a round: a fast reader of a large file doesn't
// keep the loop from the others.
constexpr uint64_t kBytesPerTurn = uint64_t(1) << 20;
// How long a closed connection waits for the peer's end.
constexpr uint32_t kClosingMs = 2000;

// Gives "operation (port N): " followed by SocketErrorText of the error.
std::string Failure(const char* operation, long port, int error) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%s (port %ld): ", operation, port);
    return prefix + SocketErrorText(error);
}
} // namespace

// Where pooled threads leave their answers for the event loop.
struct socket_manager::inbox {
    // Guards answers, evictions and open. It is held only for pushes and swaps, never while an
    // answer is handled.
    std::mutex lock;
    std::vector<std::pair<uint64_t, http_answer>> answers;
    std::vector<uint32_t> evictions; // addresses another loop asks to make room for
    // Set false by StopListening; after that Post and Evict drop what they are given.
    bool open = true;
    platform::UniqueFd wake;

    // Adds 1 to the eventfd counter, which RunLoop reads back to zero. A failed write is ignored:
    // a nonblocking eventfd write fails only when the counter is already near its maximum, so it
    // is nonzero and the loop still wakes.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }
    void Evict(uint32_t address) {
        {
            std::lock_guard guard(lock);
            if (!open) return;
            evictions.push_back(address);
        }
        Wake();
    }

    // Only the post that makes the list non-empty wakes the loop. TakeAnswers swaps the whole list
    // out, so an answer posted before that swap is taken with the others, and one posted after
    // finds the list empty and wakes the loop again.
    void Post(uint64_t id, http_answer answer) {
        bool first = false;
        {
            std::lock_guard guard(lock);
            if (!open) return; // the answer's hold is given back here
            answers.emplace_back(id, std::move(answer));
            first = answers.size() == 1;
        }
        if (first) Wake();
    }
};

// One event loop: its epoll, its connections and their deadlines, its
// handler for answers made without a thread, and the inbox where pooled
// threads (and the other loops) leave work for it.
struct socket_manager::loop {
    size_t index = 0;
    platform::UniqueFd epoll;
    std::shared_ptr<inbox> box = std::make_shared<inbox>();
    std::unordered_map<uint64_t, std::unique_ptr<session>> sessions;
    // Ordered by time and then id, so begin() is the earliest. A session has an entry exactly when
    // its deadline field is not max, and SetPhase, Forget and ExpireDue keep the two in step.
    std::set<std::pair<clock::time_point, uint64_t>> deadlines;
    std::unique_ptr<socket_thr> handler;
    // Ids grow per loop and are never reused within it. RunLoop treats every tag below 16 as the
    // loop's own descriptor.
    uint64_t nextId = 16; // below: the loop's own descriptors
    // Whether the listening socket is watched; while not, when it is again.
    bool accepting = true;
    // Max while accepting. MillisecondsToNextDeadline counts it like a deadline, so a paused loop
    // wakes up to resume.
    clock::time_point acceptResumes = clock::time_point::max();
    // Drives the doubling pause of FailurePauseMs. Only a successful AcceptOne in AcceptSome
    // resets it.
    unsigned failuresInARow = 0; // of the listening socket or the wait, for the pause
    std::thread thread;          // loops after the first
};

socket_manager::socket_manager() = default;

socket_manager::~socket_manager() { StopListeningIfActive(); }

// These errors mean the process or system is out of descriptors, buffers or memory. They are
// treated as load, retried after a fixed pause or relieved by evicting a connection, not counted
// as failures.
bool socket_manager::IsShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// These errors concern only the one pending connection. AcceptOne skips it and returns true, so
// the next one is tried.
bool socket_manager::IsConnectionFailure(int error) {
    return error == ECONNABORTED || error == EINTR || error == EPROTO || error == EPERM || error == ENETDOWN ||
           error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH ||
           error == EOPNOTSUPP || error == ENETUNREACH;
}

// Listening again stops the previous listener first. All reports are reset, and effective_ starts
// from limits_ before the descriptor limit lowers it.
void socket_manager::ListenWithLog(uint16_t port, std::shared_ptr<socket_log> log, int backlog) {
    if (active_) StopListening();
    log_ = std::move(log);
    port_ = 0;
    shortage_ = failures_ = addressEvictions_ = totalRefusals_ = evictions_ = watchFailures_ = shortage_report{};
    effective_ = limits_;
    rlimit descriptors{};
    // For example, with a limit of 1024, a reserve of 64 and a pool of at most 8 threads, room is
    // 1024 - 64 - 16 = 944. A limit that doesn't exceed the reserve plus two per thread leaves 16.
    // An unlimited RLIMIT_NOFILE leaves maxConnections as configured.
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
        const size_t room = descriptors.rlim_cur > kReservedDescriptors + 2 * MaxSize().get()
                                ? size_t(descriptors.rlim_cur) - kReservedDescriptors - 2 * MaxSize().get()
                                : 16;
        if (effective_.maxConnections > room) effective_.maxConnections = room;
    }

    loops_.clear();
    unsigned loopCount = effective_.eventLoops;
    // Zero means one loop per hardware thread, from 1 to 8. hardware_concurrency reports 0 when
    // unknown, which gives 1.
    if (loopCount == 0) loopCount = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < loopCount; ++i) {
        auto l = std::make_unique<loop>();
        l->index = i;
        l->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
        if (!l->epoll) throw exception(Failure("epoll_create1", port, errno));
        l->box->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!l->box->wake) throw exception(Failure("eventfd", port, errno));
        loops_.push_back(std::move(l));
    }

    // Until the release below, s closes the socket on any throw.
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!s) throw exception(Failure("socket", port, errno));
    // Lets a restarted listener take its port while old connections linger
    // in TIME_WAIT; Linux still refuses a port that another socket listens on.
    int on = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw exception(Failure("bind", port, errno));
    if (::listen(s.get(), backlog) != 0) throw exception(Failure("listen", port, errno));
    // Port 0 lets the kernel choose a free port. getsockname reads which one, so port_ and the log
    // show the real port.
    if (port == 0) {
        socklen_t length = sizeof address;
        if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) port = ntohs(address.sin_port);
    }
    for (auto& l : loops_) {
        // Every loop accepts; the kernel wakes one of them per connection.
        const std::tuple<int, uint64_t, uint32_t> watched[] = {{s.get(), kListenTag, EPOLLIN | EPOLLEXCLUSIVE},
                                                               {KillEvent().WaitFd(), kKillTag, EPOLLIN},
                                                               {l->box->wake.get(), kWakeTag, EPOLLIN}};
        // Each loop's epoll watches three descriptors: the listener, the kill event that all loops
        // share, and its own wake eventfd. The tags tell them apart in RunLoop.
        for (const auto& [fd, tag, events] : watched) {
            epoll_event event{};
            event.events = events;
            event.data.u64 = tag;
            if (::epoll_ctl(l->epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0)
                throw exception(Failure("epoll_ctl", port, errno));
        }
    }

    PrepareSecurity();
    // If a handler or the pool fails to start, the security prepared above is released again
    // before the exception goes on.
    try {
        for (auto& l : loops_) {
            l->handler = CreateThread();
            l->handler->SetLog(log_);
            l->handler->Prepare();
        }
        StartPool([this] { return CreateThread(); }, log_, effective_.threadIdleMs);
    } catch (...) {
        ReleaseSecurity();
        throw;
    }
    // listenSocket_ owns the descriptor from here on, and StopListening closes it.
    listenSocket_ = s.release();
    active_ = true;
    Start();
    // The first loop is served by Run. Each other loop blocks SIGPIPE on its own thread and runs
    // until the kill event.
    for (size_t i = 1; i < loops_.size(); ++i)
        loops_[i]->thread = std::thread([this, l = loops_[i].get()] {
            // Sends to a peer that has gone must fail with EPIPE, not end the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            RunLoop(*l);
        });
    // port_ stays 0 until everything has started.
    port_ = port;
    if (log_) log_->Information("socket_manager: listen the port %i is started\n", int(port));
}

// Returns when the first loop leaves RunLoop on the kill event.
uint32_t socket_manager::Run() {
    if (log_) log_->Information("socket_manager: client connection thread is started...\n");
    RunLoop(*loops_.front());
    if (log_) log_->Information("socket_manager: client connection thread is stopped\n");
    return 0;
}

socket_thr& socket_manager::LoopHandler(session& s) noexcept { return *s.home->handler; }

// Each wait lasts until the next deadline or the resumption of accepting, and indefinitely when
// there is neither.
void socket_manager::RunLoop(loop& l) {
    epoll_event events[kEventsPerPoll];
    for (;;) {
        const int n = ::epoll_wait(l.epoll.get(), events, kEventsPerPoll, MillisecondsToNextDeadline(l, clock::now()));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without its wait the loop serves nothing; it tries again
            // rather than leave its connections and the port for good.
            const uint32_t pauseMs = NoteFailure(l, Failure("epoll_wait", port_.load(), errno));
            // The loop sleeps for the pause; a kill during it ends the loop.
            if (KillEvent().Wait(int(pauseMs))) break;
            continue;
        }
        // The first pass only notes the loop's own events. A kill therefore wins over everything
        // in the same round, and answers and accepts wait until the sessions' events are handled.
        bool killed = false, acceptable = false, woken = false;
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            killed |= tag == kKillTag;
            acceptable |= tag == kListenTag;
            woken |= tag == kWakeTag;
        }
        if (killed) break;
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag < 16) continue;
            // Looked up each time: an earlier event of this round may have closed it.
            auto found = l.sessions.find(tag);
            if (found != l.sessions.end()) OnEvent(*found->second, events[i].events);
        }
        // Reading resets the eventfd counter to zero, so its level-triggered watch stays quiet
        // until the next Wake.
        if (woken) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(l.box->wake.get(), &count, sizeof count);
            TakeAnswers(l);
        }
        if (acceptable) AcceptSome(l);
        // Deadlines and resumption are checked after every round, including a wait that timed out
        // with no events.
        const clock::time_point now = clock::now();
        ExpireDue(l, now);
        ResumeAcceptingIfDue(l, now);
    }
}

// Stops when no connection waits, after 64 accepts, or once accepting is paused. The listener is
// level-triggered, so connections still waiting wake the loop again.
void socket_manager::AcceptSome(loop& l) {
    for (int round = 0; round < kAcceptsPerRound && l.accepting; ++round) {
        try {
            if (!AcceptOne(l)) return;
            NoteAccepted();
            l.failuresInARow = 0;
        } catch (const load_shortage& e) {
            {
                std::lock_guard guard(reportLock_);
                // Reported only on the first shortage and then once per interval, under the lock
                // shared by all loops.
                if (shortage_.Failure() != shortage_report::line::none && log_)
                    log_->Warning("socket_manager: load shortage, %lu retries so far: %s\n", shortage_.Retries(),
                                  e.what());
            }
            // Out of descriptors: the longest waiting connection makes room.
            if (!EvictOne(l, 0, false)) PauseAccepting(l, kShortagePauseMs);
            return;
        } catch (const std::exception& e) {
            // Any other failure pauses this loop for a time that doubles with each failure in a
            // row.
            PauseAccepting(l, NoteFailure(l, e.what()));
            return;
        }
    }
}

// The base pause doubles once per failure after the first, with at most 16 doublings, and
// kMaxFailurePauseMs caps the result. For example, were the base 100 ms, failures 1, 2 and 3 would
// give 100, 200 and 400 ms.
uint32_t socket_manager::FailurePauseMs(unsigned failuresInARow) {
    const unsigned doublings = std::min(failuresInARow > 0 ? failuresInARow - 1 : 0u, 16u);
    return std::min<uint32_t>(kShortagePauseMs << doublings, kMaxFailurePauseMs);
}

// The count for the pause belongs to the loop. The report for the log is failures_, shared by all
// loops under reportLock_.
uint32_t socket_manager::NoteFailure(loop& l, const std::string& what) {
    ++l.failuresInARow;
    const uint32_t pauseMs = FailurePauseMs(l.failuresInARow);
    std::lock_guard guard(reportLock_);
    if (log_ && failures_.Failure() != shortage_report::line::none)
        log_->Error("socket_manager: %s; %lu failures so far, next try in %u ms\n", what.c_str(), failures_.Retries(),
                    unsigned(pauseMs));
    return pauseMs;
}

// Called after each AcceptOne that returned true, including one that skipped an aborted connection
// or whose connection Admit refused.
void socket_manager::NoteAccepted() {
    std::lock_guard guard(reportLock_);
    if (!log_) return;
    if (unsigned long retries = shortage_.End(); retries != 0)
        log_->Information("socket_manager: load shortage is over after %lu retries\n", retries);
    if (unsigned long failures = failures_.End(); failures != 0)
        log_->Information("socket_manager: accepting again on port %u after %lu failures\n", unsigned(port_.load()),
                          failures);
}

// Only this loop's epoll stops watching the listener, and the other loops keep accepting. Pausing
// again only moves the resume time.
void socket_manager::PauseAccepting(loop& l, uint32_t pauseMs) {
    if (l.accepting) {
        l.accepting = false;
        ::epoll_ctl(l.epoll.get(), EPOLL_CTL_DEL, listenSocket_.load(), nullptr);
    }
    l.acceptResumes = clock::now() + std::chrono::milliseconds(pauseMs);
}

// If re-adding the listener fails, accepting is retried later. A shortage waits the fixed pause,
// and any other error counts as a failure and backs off.
void socket_manager::ResumeAcceptingIfDue(loop& l, clock::time_point now) {
    if (l.accepting || now < l.acceptResumes) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = kListenTag;
    if (::epoll_ctl(l.epoll.get(), EPOLL_CTL_ADD, listenSocket_.load(), &event) != 0) {
        const int error = errno;
        l.acceptResumes =
            now + std::chrono::milliseconds(
                      IsShortage(error) ? kShortagePauseMs : NoteFailure(l, Failure("epoll_ctl", port_.load(), error)));
        return;
    }
    l.accepting = true;
    l.acceptResumes = clock::time_point::max(); // what waited meanwhile is reported at the next wait
}

// Returns false when no connection waits. Returns true after admitting, refusing or skipping one.
// Throws load_shortage on a shortage and exception on anything else.
bool socket_manager::AcceptOne(loop& l) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    platform::UniqueFd accepted(
        ::accept4(listenSocket_.load(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) return false;
        if (IsConnectionFailure(error)) return true;
        if (IsShortage(error)) throw load_shortage(Failure("accept4", port_.load(), error));
        throw exception(Failure("accept4", port_.load(), error));
    }
    Admit(l, std::move(accepted), address);
    return true;
}

// The census decides admission, with the per-address limit first and then the total. Each refusal
// may be turned into admission by evicting a waiting connection of this loop.
void socket_manager::Admit(loop& l, platform::UniqueFd socket, const sockaddr_in& address) {
    char peer[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, peer, sizeof peer);
    if (log_) log_->Trace("socket_manager: client is connected from %s...\n", peer);
    const uint32_t host = ntohl(address.sin_addr.s_addr);
    const size_t total = effective_.maxConnections, perAddress = effective_.maxConnectionsPerAddress;
    // The census is one object shared by all loops and by the connections made from it.
    auto admission = census_->Enter(host, total, perAddress);
    // A prompt client behind a busy address (NAT, a proxy, a local user's
    // flood) still gets in: that address's longest idle connection goes.
    if (admission == connection_census::admission::over_address) {
        if (EvictOne(l, host, true)) {
            admission = census_->Enter(host, total, perAddress);
        } else if (loops_.size() > 1) {
            // The address's waiting connections are another loop's: it makes
            // room at its next turn, this one is let in meanwhile.
            EvictElsewhere(l, host);
            admission = census_->Enter(host, total, perAddress + 1);
        }
    }
    // Over the total, any waiting connection of this loop can make room, whatever its address.
    if (admission == connection_census::admission::over_total && EvictOne(l, 0, false))
        admission = census_->Enter(host, total, perAddress);
    if (admission == connection_census::admission::over_address) {
        ReportRefusal(addressEvictions_, "too many connections from one address, none idle", peer);
        return;
    }
    if (admission == connection_census::admission::over_total) {
        ReportRefusal(totalRefusals_, "too many connections", peer);
        return;
    }
    // Turns off Nagle's delay so small answers leave at once. A failure is ignored.
    int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto s = std::make_unique<session>();
    s->id = l.nextId++;
    s->home = &l;
    s->conn = connection(std::move(socket), host, peer, census_);
    OnAccept(s->conn.Socket(), s->conn.context);
    session& added = *s;
    l.sessions.emplace(added.id, std::move(s));
    // Every connection starts in the handshake phase with its deadline. Advance runs the first
    // step at once and sets the watch that step needs.
    SetPhase(added, phase::handshake, effective_.handshakeMs);
    Advance(added);
}

// Each kind of refusal has its own report: the first refusal is logged with its peer, then at most
// one summary per interval.
void socket_manager::ReportRefusal(shortage_report& report, const char* what, const char* peer) {
    if (!log_) return;
    std::lock_guard guard(reportLock_);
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

// Every other loop gets the address in its inbox and evicts at most one of that address's waiting
// connections when it next takes its inbox.
void socket_manager::EvictElsewhere(loop& l, uint32_t address) {
    for (auto& other : loops_)
        if (other.get() != &l) other->box->Evict(address);
}

// Only sessions that wait for the peer are candidates: idle, header, handshake and closing.
// Queued, served, body and sending sessions are never evicted. Returns false when no candidate
// exists.
bool socket_manager::EvictOne(loop& l, uint32_t address, bool ofAddress) {
    session* oldest = nullptr;
    for (auto& [id, s] : l.sessions) {
        const phase w = s->where;
        if (w != phase::idle && w != phase::header && w != phase::handshake && w != phase::closing) continue;
        if (ofAddress && s->conn.Address() != address) continue;
        if (!oldest) {
            oldest = s.get();
            continue;
        }
        // Idle ones first, then the longest waiting.
        const bool idle = w == phase::idle || w == phase::closing;
        const bool oldestIdle = oldest->where == phase::idle || oldest->where == phase::closing;
        // For example, an idle session that has waited 5 s goes before one that has waited 20 s
        // for its header. Between two idle sessions, the one with the earlier since goes.
        if (idle != oldestIdle ? idle : s->since < oldest->since) oldest = s.get();
    }
    if (!oldest) return false;
    shortage_report& report = ofAddress ? addressEvictions_ : evictions_;
    std::unique_lock guard(reportLock_);
    if (log_ && report.Failure() != shortage_report::line::none)
        log_->Warning(
            "socket_manager: connection limit%s reached: the longest waiting connections are closed "
            "(%lu so far, the last from %s)\n",
            ofAddress ? " of one address" : "", report.Retries(), oldest->conn.Peer());
    Close(*oldest, false);
    return true;
}

// since marks the start of the phase, which EvictOne and the send rate check both use. A timeout
// of 0 means no deadline.
void socket_manager::SetPhase(session& s, phase where, uint32_t timeoutMs) {
    s.where = where;
    s.since = clock::now();
    auto& deadlines = s.home->deadlines;
    if (s.deadline != clock::time_point::max()) deadlines.erase({s.deadline, s.id});
    s.deadline = timeoutMs == 0 ? clock::time_point::max() : s.since + std::chrono::milliseconds(timeoutMs);
    if (s.deadline != clock::time_point::max()) deadlines.emplace(s.deadline, s.id);
}

// Sets the epoll watch to exactly events, and does nothing when it is already set. Zero removes
// the watch, and a first nonzero set adds it. On false the session has been closed and freed, so
// the caller must not touch s again.
bool socket_manager::Watch(session& s, uint32_t events) {
    if (s.events == events) return true;
    int result;
    // A failed removal is not reported; the session counts as unwatched either way.
    if (events == 0) {
        result = ::epoll_ctl(s.home->epoll.get(), EPOLL_CTL_DEL, s.conn.Socket(), nullptr);
    } else {
        epoll_event event{};
        event.events = events;
        event.data.u64 = s.id;
        result =
            ::epoll_ctl(s.home->epoll.get(), s.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, s.conn.Socket(), &event);
    }
    if (result != 0 && events != 0) {
        // Without a watch the connection would wait for ever: it goes.
        std::unique_lock guard(reportLock_);
        if (log_ && watchFailures_.Failure() != shortage_report::line::none)
            log_->Error("socket_manager: epoll_ctl for %s (port %u): %s (%lu so far)\n", s.conn.Peer(),
                        unsigned(port_.load()), SocketErrorText(errno).c_str(), watchFailures_.Retries());
        guard.unlock();
        s.events = 0;
        Close(s, false);
        return false;
    }
    s.events = events;
    return true;
}

// Drops the watch and the deadline entry. With closingSocket the EPOLL_CTL_DEL is skipped, since
// the socket is closed next. Ticket 2 makes a job not yet started do nothing.
void socket_manager::Forget(session& s, bool closingSocket) {
    if (s.events != 0 && !closingSocket) ::epoll_ctl(s.home->epoll.get(), EPOLL_CTL_DEL, s.conn.Socket(), nullptr);
    s.events = 0;
    if (s.deadline != clock::time_point::max()) s.home->deadlines.erase({s.deadline, s.id});
    s.deadline = clock::time_point::max();
    if (s.ticket) s.ticket->store(2);
}

// Erasing the session destroys it, so s is invalid afterwards. Only an orderly close runs the
// OnClosing hook.
void socket_manager::Close(session& s, bool orderly) {
    Forget(s, true);
    if (orderly) OnClosing(s.conn, true);
    const uint64_t id = s.id;
    s.home->sessions.erase(id); // closes the socket, frees the TLS session, gives the answer's hold back
}

// Closes at once unless lingering is asked for or unread input remains. Otherwise it half-closes
// the write side and drains the peer's input, up to kBytesPerTurn bytes for up to kClosingMs.
// Closing with unread data would send the peer a reset instead of leaving it the answer.
void socket_manager::CloseAfterAnswer(session& s) {
    if (!s.lingerOnClose && s.conn.input.empty()) {
        Close(s, true);
        return;
    }
    OnClosing(s.conn, true);
    if (::shutdown(s.conn.Socket(), SHUT_WR) != 0) {
        Close(s, false);
        return;
    }
    s.conn.input.clear();
    s.body.clear();
    s.bodyLeft = kBytesPerTurn; // what is read and dropped at most
    SetPhase(s, phase::closing, kClosingMs);
    if (Watch(s, EPOLLIN)) Advance(s);
}

// While sending, an error or hangup without writability ends the connection. In every other case
// the phase's own step handles the event, and a hangup then shows up as a closed read.
void socket_manager::OnEvent(session& s, uint32_t events) {
    if (s.where == phase::sending && (events & (EPOLLERR | EPOLLHUP)) && !(events & EPOLLOUT)) {
        Close(s, false);
        return;
    }
    Advance(s);
}

void socket_manager::Advance(session& s) {
    switch (s.where) {
    case phase::handshake:
        // When the handshake is done, the code goes straight on to reading without waiting for
        // another event.
        switch (Handshake(s.conn)) {
        case progress::done: SetPhase(s, phase::header, effective_.headerMs); break;
        case progress::want_read: Watch(s, EPOLLIN); return;
        case progress::want_write: Watch(s, EPOLLOUT); return;
        case progress::closed:
            if (log_) log_->Trace("socket_manager: %s closed the connection during the handshake\n", s.conn.Peer());
            Close(s, false);
            return;
        case progress::failed: Close(s, false); return; // the hook has said why
        }
        [[fallthrough]];
    case phase::header:
    case phase::idle:
    case phase::body: {
        const size_t had = s.conn.input.size();
        // In the body phase, at most 64 KiB, and no more than bodyLeft, is read beyond what is
        // held. For example, holding 1000 bytes with 200000 left gives a limit of 66536. In other
        // phases the limit is maxHeaderBytes, or what is held if that is more.
        const size_t limit = s.where == phase::body ? had + size_t(std::min<long long>(s.bodyLeft, 65536))
                                                    : std::max(effective_.maxHeaderBytes, had);
        // When the limit is already reached, nothing is read and OnInput works with what is held.
        const progress read = had < limit ? ReadInput(s.conn, limit) : progress::done;
        if (read == progress::failed) {
            Close(s, false);
            return;
        }
        if (read == progress::closed) {
            // A peer may send its request and close its side at once (half
            // close): what arrived is still answered, then the connection ends.
            s.closeAfterAnswer = true;
            // The connection ends when nothing arrived, or when a body can no longer be completed.
            // An idle connection that closes with nothing pending is the ordinary end of
            // keep-alive and isn't traced.
            if (s.conn.input.empty() || s.where == phase::body) {
                if (log_ && !(s.where == phase::idle && s.conn.input.empty()))
                    log_->Trace("socket_manager: %s closed the connection while sending its request\n", s.conn.Peer());
                Close(s, false);
                return;
            }
        }
        OnInput(s);
        return;
    }
    case phase::sending: ContinueSending(s); return;
    // Reads and drops the peer's bytes until it closes, an error occurs or bodyLeft is spent.
    // EAGAIN waits for more, under the closing deadline. For example, a peer that keeps sending is
    // closed once 1 MiB has been dropped.
    case phase::closing: {
        char scratch[16384];
        for (;;) {
            const ssize_t n = ::recv(s.conn.Socket(), scratch, sizeof scratch, 0);
            if (n > 0 && (s.bodyLeft -= n) > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            Close(s, false);
            return;
        }
    }
    case phase::queued:
    // These phases wait for the inbox, not the socket, so their watch is dropped.
    case phase::served: Watch(s, 0); return;
    }
}

// Grows input in steps of up to 16 KiB and shrinks it back to what arrived. A short read ends the
// call without another recv. Bytes read before a close or error stay in input. ECONNRESET counts
// as a close, and any other error as a failure.
socket_manager::progress socket_manager::ReadInput(connection& c, size_t limit) {
    while (c.input.size() < limit) {
        const size_t had = c.input.size();
        const size_t want = std::min<size_t>(limit - had, 16384);
        c.input.resize(had + want);
        const ssize_t n = ::recv(c.Socket(), c.input.data() + had, want, 0);
        c.input.resize(had + (n > 0 ? size_t(n) : 0));
        if (n > 0) {
            if (size_t(n) < want) return progress::done; // nothing more for now
            continue;
        }
        if (n == 0) return progress::closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return progress::done;
        if (errno == EINTR) continue;
        return errno == ECONNRESET ? progress::closed : progress::failed;
    }
    return progress::done;
}

// MSG_NOSIGNAL gives EPIPE instead of SIGPIPE. MSG_MORE, while more follows, lets the head and
// body share packets.
ssize_t socket_manager::WriteBytes(session& s, const void* data, size_t length, bool more) {
    return ::send(s.conn.Socket(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
}

// sendfile advances only the local copy of the offset, so the caller moves fileOffset by the count
// returned.
ssize_t socket_manager::WriteFile(session& s, int file, uint64_t offset, size_t length) {
    off_t at = off_t(offset);
    return ::sendfile(s.conn.Socket(), file, &at, length);
}

// Clears the send progress of the previous answer. The ticket is dropped because the job is done.
// The low-water mark is set once per connection, on the first answer larger than it.
void socket_manager::StartAnswer(session& s) {
    s.headSent = 0;
    s.bodySent = 0;
    s.pending.clear();
    s.pendingSent = 0;
    s.ticket.reset();
    s.sentInAll = 0;
    const uint32_t lowWater = effective_.unsentLowWaterBytes;
    if (!s.lowWaterSet && lowWater != 0 && s.answer.TotalSize() > lowWater) {
        // Best effort: without it the answer is only queued deeper.
        ::setsockopt(s.conn.Socket(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
        s.lowWaterSet = true;
    }
    // The whole answer must have left within sendMs; past that it may go on
    // as long as the peer has taken it at the minimum rate (see ExpireDue).
    SetPhase(s, phase::sending, effective_.sendMs);
    ContinueSending(s);
}

// Sends the head, then the in-memory body (bytes when not empty, otherwise data), then the file,
// each resuming from its own counter. Each step either finishes the answer, yields to the other
// connections, waits for EPOLLOUT or closes the connection.
void socket_manager::ContinueSending(session& s) {
    http_answer& a = s.answer;
    const size_t memoryBody = a.bytes.size() + a.size;
    const uint8_t* memory = a.bytes.empty() ? a.data : reinterpret_cast<const uint8_t*>(a.bytes.data());
    uint64_t turn = 0;
    for (;;) {
        ssize_t n;
        if (s.headSent < a.head.size()) {
            // MSG_MORE is set only when a body follows the head.
            n = WriteBytes(s, a.head.data() + s.headSent, a.head.size() - s.headSent, a.BodySize() > 0);
            if (n > 0) s.headSent += size_t(n);
        } else if (s.bodySent < memoryBody) {
            n = WriteBytes(s, memory + s.bodySent, memoryBody - s.bodySent, false);
            if (n > 0) s.bodySent += uint64_t(n);
        } else if (a.fileLength > 0) {
            n = WriteFile(s, a.file.get(), a.fileOffset, size_t(std::min<uint64_t>(a.fileLength, kBytesPerTurn)));
            if (n > 0) {
                a.fileOffset += uint64_t(n);
                a.fileLength -= uint64_t(n);
            }
        } else {
            break;
        }
        if (n > 0) {
            turn += uint64_t(n);
            s.sentInAll += uint64_t(n);
            const bool more = s.headSent < a.head.size() || s.bodySent < memoryBody || a.fileLength > 0;
            // For example, with a turn of 1 MiB, a 5 MiB file yields the loop after about each
            // MiB. Level-triggered EPOLLOUT brings it back in the next round.
            if (more && turn >= kBytesPerTurn) {
                // The others' turn; level-triggered, so the loop comes back at once.
                Watch(s, EPOLLOUT);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Watch(s, EPOLLOUT);
            return;
        }
        // The peer is gone, or the file shrank under us.
        if (log_) log_->Trace("socket_manager: sending to %s ended early\n", s.conn.Peer());
        Close(s, false);
        return;
    }
    // Sent: what it held is given back now, not when the connection ends.
    const bool keepAlive = a.keepAlive && !s.closeAfterAnswer;
    connection_taker taker = std::move(a.takeOver);
    a.Reset();
    a.keepAlive = keepAlive;
    // On a takeover the connection leaves the loop. Its watch is removed because the socket stays
    // open, its session is erased, and the taker receives the connection.
    if (taker) {
        Forget(s, false);
        connection taken = std::move(s.conn);
        const uint64_t id = s.id;
        s.home->sessions.erase(id);
        taker(std::move(taken));
        return;
    }
    OnAnswerSent(s);
}

// The ticket holds 0 while queued, 1 once a thread has taken the job, and 2 once the loop has
// given up (timeout, close or shutdown). The compare-exchanges let exactly one side win, so the
// job and OnQueueTimeout never both run. The answer is posted by session id.
void socket_manager::Queue(session& s, std::function<void(socket_thr&, http_answer&)> job) {
    auto ticket = std::make_shared<std::atomic<int>>(0);
    s.ticket = ticket;
    if (!Watch(s, 0)) return;
    SetPhase(s, phase::queued, effective_.queueMs);
    Submit([ticket, box = s.home->box, id = s.id, job = std::move(job)](socket_thr& handler) {
        int queued = 0;
        if (!ticket->compare_exchange_strong(queued, 1)) return; // given up meanwhile
        http_answer answer;
        job(handler, answer);
        box->Post(id, std::move(answer));
    });
}

// Both lists are swapped out under the lock and handled without it, evictions first. An answer
// whose session is gone, or no longer queued or served, is dropped.
void socket_manager::TakeAnswers(loop& l) {
    std::vector<std::pair<uint64_t, http_answer>> answers;
    std::vector<uint32_t> evictions;
    {
        std::lock_guard guard(l.box->lock);
        answers.swap(l.box->answers);
        evictions.swap(l.box->evictions);
    }
    for (uint32_t address : evictions) EvictOne(l, address, true);
    for (auto& [id, answer] : answers) {
        auto found = l.sessions.find(id);
        if (found == l.sessions.end()) continue;
        session& s = *found->second;
        if (s.where != phase::queued && s.where != phase::served) continue;
        s.answer = std::move(answer);
        StartAnswer(s);
    }
}

// Due entries are taken earliest first. An entry whose session is gone is skipped. The session's
// deadline is set to max because its entry has already been removed.
void socket_manager::ExpireDue(loop& l, clock::time_point now) {
    while (!l.deadlines.empty() && l.deadlines.begin()->first <= now) {
        const uint64_t id = l.deadlines.begin()->second;
        l.deadlines.erase(l.deadlines.begin());
        auto found = l.sessions.find(id);
        if (found == l.sessions.end()) continue;
        session& s = *found->second;
        s.deadline = clock::time_point::max();
        static const char* const waits[] = {"the handshake",         "a request header", "its next request",
                                            "a request body",        "a thread",         "",
                                            "its answer to be taken"};
        switch (s.where) {
        case phase::queued: {
            int queued = 0;
            // Winning 0 to 2 means the job will never run, and OnQueueTimeout handles the session.
            // Losing means a thread already holds the job: the session becomes served, with no
            // deadline, and waits for its answer.
            if (s.ticket && s.ticket->compare_exchange_strong(queued, 2)) {
                s.ticket.reset();
                if (log_) log_->Trace("socket_manager: %s waited too long for a thread\n", s.conn.Peer());
                OnQueueTimeout(s);
            } else {
                s.where = phase::served; // a thread has it: its answer comes
            }
            break;
        }
        case phase::served: break;
        case phase::sending: {
            // A reader that keeps up with the minimum rate over the whole
            // answer goes on; one that takes less (or nothing) is closed.
            const auto elapsedMs =
                uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since).count());
            const uint64_t rate = effective_.minSendBytesPerSecond;
            // The reader goes on if it has taken at least the minimum rate over the whole time
            // since sending began. For example, at 1000 B/s after 30 s, 30000 bytes must have been
            // sent. The check repeats every second, and a rate of 0 closes the connection at the
            // first deadline.
            if (rate != 0 && s.sentInAll * 1000 >= rate * elapsedMs) {
                s.deadline = now + std::chrono::seconds(1);
                l.deadlines.emplace(s.deadline, s.id);
                break;
            }
            if (log_)
                log_->Trace("socket_manager: %s took %llu bytes of its answer in %llu ms, too slow, closed\n",
                            s.conn.Peer(), (unsigned long long)s.sentInAll, (unsigned long long)elapsedMs);
            Close(s, false);
            break;
        }
        case phase::idle:
        case phase::closing: Close(s, false); break; // the normal end of a connection
        default:
            if (log_)
                log_->Trace("socket_manager: %s waited too long for %s, closed\n", s.conn.Peer(), waits[int(s.where)]);
            Close(s, false);
            break;
        }
    }
}

// Returns -1 when nothing is pending and 0 when something is overdue. Otherwise the whole
// milliseconds plus one, so 2.3 ms gives 3, capped at a day.
int socket_manager::MillisecondsToNextDeadline(const loop& l, clock::time_point now) {
    clock::time_point next = l.acceptResumes;
    if (!l.deadlines.empty()) next = std::min(next, l.deadlines.begin()->first);
    if (next == clock::time_point::max()) return -1;
    if (next <= now) return 0;
    // Rounded up, so that the wake-up finds the deadline passed.
    return int(std::min<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1,
                                   24 * 3600 * 1000));
}

// Ticket 2 keeps queued jobs from running. Clearing the sessions closes their sockets and frees
// them.
void socket_manager::CloseAll() {
    for (auto& l : loops_) {
        for (auto& [id, s] : l->sessions)
            if (s->ticket) s->ticket->store(2);
        l->sessions.clear();
        l->deadlines.clear();
    }
}

// The kill event wakes every loop, and shutting down the listener stops new connections. The extra
// loop threads are joined before sessions are freed, so no loop touches them afterwards.
void socket_manager::StopListening() {
    if (!active_) return;
    KillEvent().Set();
    const int s = listenSocket_.load();
    if (s != -1) ::shutdown(s, SHUT_RDWR);
    for (auto& l : loops_)
        if (l->thread.joinable()) l->thread.join();
    Stop(5000);
    for (auto& l : loops_) {
        std::lock_guard guard(l->box->lock);
        // An answer posted by a job still running after this point is dropped by Post.
        l->box->open = false;
        l->box->answers.clear();
    }
    CloseAll();
    const int still = listenSocket_.exchange(-1);
    if (still != -1) ::close(still);
    active_ = false;
    // Threads first: a thread may still use what the security hook prepared.
    StopPool(2000);
    loops_.clear();
    ReleaseSecurity();
    if (log_) log_->Information("socket_manager: listen the port %i is stopped\n", int(port_.load()));
}

} // namespace cmlib
