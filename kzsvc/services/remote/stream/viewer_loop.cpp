/*
 * Runs one epoll thread that serves every stream viewer. Other threads queue new viewers through
 * Add and group frames through Deliver under inboxLock_, then write the eventfd. The loop swaps
 * both queues out in TakeArrivals, registers each socket, and keeps each group's newest frame and
 * viewer count in groups_. Each pass hands ready sockets to Serve, then Feed starts the newest
 * frame for idle viewers within the shared byte bound, and CheckTimes drops late viewers and sends
 * keep-alives. Remove ends every served viewer and keeps bytesInFlight_, groups_ and the callbacks
 * in step.
 */
#include "kzsvc/services/remote/stream/viewer_loop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace kzsvc {

namespace {

// Keep-alives and late viewers are looked at this often while viewers exist.
constexpr int kTickMs = 250;
// Ready descriptors beyond 16 are not lost: none is registered edge-triggered, so epoll reports
// them again on a later wait.
constexpr int kEventsPerWait = 16;

// Reads errno when called, so it must come right after the failing call.
std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

} // namespace

viewer_loop::viewer_loop(group_events events) : events_(std::move(events)) {}

// Joins the thread before any member is destroyed, so Run never touches a destroyed member.
viewer_loop::~viewer_loop() { Stop(); }

void viewer_loop::Start(const stream_limits& limits) {
    // A Start while the thread runs changes nothing, not even the limits.
    if (thread_.joinable()) return;
    limits_ = limits;
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_) throw SystemError("stream: epoll_create1");
    // Non-blocking, so Wake never stalls its caller; the counter merges many wakes into one
    // readable event.
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw SystemError("stream: eventfd");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) throw SystemError("stream: epoll_ctl");
    // Cleared before the thread starts, so a Start after Stop runs the loop again.
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
}

void viewer_loop::Stop() noexcept {
    if (thread_.joinable()) {
        // stop_ is set before Wake, so the woken loop sees it even when it was waiting without a
        // timeout.
        stop_.store(true);
        Wake();
        thread_.join();
    }
    // Arrivals the loop never took are destroyed here, and gone_ is called once for each, on the
    // caller's thread rather than the loop's.
    std::vector<arrival> unserved;
    {
        std::lock_guard guard(inboxLock_);
        unserved.swap(arrivals_);
        frames_.clear();
    }
    if (gone_)
        for (size_t i = 0; i < unserved.size(); ++i) gone_();
}

void viewer_loop::Wake() noexcept {
    const uint64_t one = 1;
    // A failed write is ignored; "(void)!" only silences the unused-result warning.
    if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
}

void viewer_loop::Add(std::unique_ptr<viewer_socket> socket, const stream_request& request, std::string head) {
    {
        std::lock_guard guard(inboxLock_);
        arrivals_.push_back(arrival{std::move(socket), request, std::move(head)});
    }
    // Wakes outside the lock, after the arrival is queued.
    Wake();
}

void viewer_loop::Deliver(const std::string& key, std::shared_ptr<const stream_frame> frame) {
    {
        std::lock_guard guard(inboxLock_);
        std::shared_ptr<const stream_frame>& slot = frames_[key];
        // Only a newer frame replaces the waiting one: with 7 waiting, a late 6 is dropped. Frames
        // for keys nobody watches are discarded later, in TakeArrivals.
        if (!slot || slot->sequence < frame->sequence) slot = std::move(frame);
    }
    Wake();
}

void viewer_loop::Run() {
    // A TLS write to a viewer that has gone must fail, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    epoll_event events[kEventsPerWait];
    while (!stop_.load()) {
        // With no viewers, nothing can be late or quiet, so the wait has no timeout; otherwise it
        // returns at least every kTickMs for CheckTimes.
        const int ready = ::epoll_wait(epoll_.get(), events, kEventsPerWait, viewers_.empty() ? -1 : kTickMs);
        // On EINTR ready is -1, so the for loop does nothing, and Feed and CheckTimes still run.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < ready; ++i) {
            // Reading resets the eventfd counter to 0, so one read answers any number of Wake
            // calls.
            if (events[i].data.fd == wake_.get()) {
                uint64_t count = 0;
                (void)!::read(wake_.get(), &count, sizeof count);
                TakeArrivals();
                continue;
            }
            // A viewer removed earlier in this batch is gone from viewers_, so its leftover event
            // is skipped.
            auto found = viewers_.find(events[i].data.fd);
            if (found != viewers_.end()) Serve(found->second, events[i].events);
        }
        Feed();
        CheckTimes();
    }
    while (!viewers_.empty()) Remove(viewers_.begin()->second);
}

void viewer_loop::TakeArrivals() {
    std::vector<arrival> arrivals;
    std::map<std::string, std::shared_ptr<const stream_frame>> frames;
    {
        std::lock_guard guard(inboxLock_);
        // Both queues are taken under one lock. Arrivals are registered first, so frames for a
        // group whose first viewer just came are kept.
        arrivals.swap(arrivals_);
        frames.swap(frames_);
    }
    const clock::time_point now = clock::now();
    for (arrival& a : arrivals) {
        auto viewer = std::make_unique<stream_viewer>(std::move(a.socket), a.request.Key(), std::move(a.head), now);
        const int fd = viewer->Descriptor();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        // On failure the new viewer is destroyed at the end of this pass, closing its socket;
        // gone_ is reported without joined.
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
            if (gone_) gone_();
            continue;
        }
        // operator[] creates the group, with no frame yet, for its first viewer.
        ++groups_[viewer->Key()].viewers;
        served& added = viewers_[fd];
        added.viewer = std::move(viewer);
        if (events_.joined) events_.joined(a.request);
        // With events 0 nothing is drained, but Flush starts sending the head at once.
        Serve(added, 0);
    }
    for (auto& [key, frame] : frames) {
        auto watched = groups_.find(key);
        // Frames of groups without viewers are discarded.
        if (watched == groups_.end()) continue;
        std::shared_ptr<const stream_frame>& slot = watched->second.newest;
        if (!slot || slot->sequence < frame->sequence) slot = std::move(frame);
    }
}

void viewer_loop::Serve(served& s, uint32_t events) {
    stream_viewer& viewer = *s.viewer;
    // Any input or hang-up drains the socket first, and a failed Drain ends the viewer.
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !viewer.Drain()) {
        Remove(s);
        return;
    }
    const bool flushed = viewer.Flush(clock::now());
    // Recount comes before any Remove, so Remove subtracts the current amount.
    Recount(s);
    if (!flushed) {
        Remove(s);
        return;
    }
    UpdateInterest(s);
}

void viewer_loop::Feed() {
    for (auto next = viewers_.begin(); next != viewers_.end();) {
        served& s = (next++)->second; // Serve may remove it, and only it
        stream_viewer& viewer = *s.viewer;
        if (viewer.Busy()) continue;
        // at cannot throw: every viewer's key has a group whose count includes that viewer.
        const std::shared_ptr<const stream_frame>& newest = groups_.at(viewer.Key()).newest;
        // Only frames newer than the viewer's last one go out, and frames in between are skipped.
        // Below, with the 32 MiB default, 30 MiB in flight makes a 3 MiB frame wait for a later
        // pass.
        if (!newest || newest->sequence <= viewer.LastSequence()) continue;
        // A frame larger than the bound still goes out, alone.
        if (bytesInFlight_ > 0 && bytesInFlight_ + newest->part.size() > limits_.maxBytesInFlight) continue;
        viewer.Send(newest, clock::now());
        // Serving at once recounts bytesInFlight_, so the next viewer in this pass is checked
        // against a total that includes this frame.
        Serve(s, 0);
    }
}

void viewer_loop::CheckTimes() {
    const clock::time_point now = clock::now();
    const auto timeout = std::chrono::milliseconds(limits_.sendTimeoutMs);
    const auto keepAlive = std::chrono::milliseconds(limits_.keepAliveMs);
    for (auto next = viewers_.begin(); next != viewers_.end();) {
        served& s = (next++)->second;
        stream_viewer& viewer = *s.viewer;
        if (viewer.Late(now, timeout)) {
            // Only late viewers count toward ViewersDropped.
            dropped_.fetch_add(1);
            Remove(s);
            continue;
        }
        if (viewer.Busy()) continue;
        viewer.KeepAliveIfQuiet(now, keepAlive);
        // A queued keep-alive makes the viewer busy, and Serve starts sending it.
        if (viewer.Busy()) Serve(s, 0);
    }
}

void viewer_loop::UpdateInterest(served& s) {
    const bool wantsRoom = s.viewer->WantsRoom();
    // epoll_ctl runs only when the want changes; s.wantsRoom caches the last setting.
    if (wantsRoom == s.wantsRoom) return;
    epoll_event event{};
    // EPOLLOUT is asked for only while output waits for room; a writable socket would otherwise
    // wake the loop on every pass.
    event.events = EPOLLIN | EPOLLRDHUP | (wantsRoom ? uint32_t(EPOLLOUT) : 0u);
    event.data.fd = s.viewer->Descriptor();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, s.viewer->Descriptor(), &event) != 0) {
        Remove(s);
        return;
    }
    s.wantsRoom = wantsRoom;
}

void viewer_loop::Recount(served& s) noexcept {
    const size_t pending = s.viewer->PendingBytes();
    // Example: counted 100 and now 40 pending, so the total drops by 60.
    bytesInFlight_ = bytesInFlight_ - s.counted + pending;
    s.counted = pending;
}

void viewer_loop::Remove(served& s) {
    bytesInFlight_ -= s.counted;
    // The viewer is moved out first because erasing the map entry destroys s.
    std::unique_ptr<stream_viewer> viewer = std::move(s.viewer);
    const int fd = viewer->Descriptor();
    viewers_.erase(fd); // s is gone from here on
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    // The descriptor leaves epoll above, before viewer.reset closes it. The key is copied for the
    // group lookup and for left.
    const std::string key = viewer->Key();
    viewer.reset(); // closes the connection
    auto watched = groups_.find(key);
    // When the last viewer leaves, the group is erased and its newest frame released.
    if (watched != groups_.end() && --watched->second.viewers == 0) groups_.erase(watched);
    if (events_.left) events_.left(key);
    if (gone_) gone_();
}

} // namespace kzsvc
