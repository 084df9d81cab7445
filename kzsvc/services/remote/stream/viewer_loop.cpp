#include "kzsvc/services/remote/stream/viewer_loop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kzsvc {

namespace {

// Keep-alives and late viewers are looked at this often while viewers exist.
constexpr int kTickMs = 250;
constexpr int kEventsPerWait = 16;

std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

} // namespace

viewer_loop::viewer_loop(group_events events) : events_(std::move(events)) {}

viewer_loop::~viewer_loop() { Stop(); }

void viewer_loop::Start(const stream_limits& limits) {
    if (thread_.joinable()) return;
    limits_ = limits;
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_) throw SystemError("stream: epoll_create1");
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw SystemError("stream: eventfd");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) throw SystemError("stream: epoll_ctl");
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
}

void viewer_loop::Stop() noexcept {
    if (thread_.joinable()) {
        stop_.store(true);
        Wake();
        thread_.join();
    }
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
    if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
}

void viewer_loop::Add(std::unique_ptr<viewer_socket> socket, const stream_request& request, std::string head) {
    {
        std::lock_guard guard(inboxLock_);
        arrivals_.push_back(arrival{std::move(socket), request, std::move(head)});
    }
    Wake();
}

void viewer_loop::Deliver(const std::string& key, std::shared_ptr<const stream_frame> frame) {
    {
        std::lock_guard guard(inboxLock_);
        std::shared_ptr<const stream_frame>& slot = frames_[key];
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
        const int ready = ::epoll_wait(epoll_.get(), events, kEventsPerWait, viewers_.empty() ? -1 : kTickMs);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == wake_.get()) {
                uint64_t count = 0;
                (void)!::read(wake_.get(), &count, sizeof count);
                TakeArrivals();
                continue;
            }
            auto found = std::find_if(viewers_.begin(), viewers_.end(),
                                      [&](const served& s) { return s.viewer->Descriptor() == events[i].data.fd; });
            if (found != viewers_.end()) Serve(size_t(found - viewers_.begin()), events[i].events);
        }
        Feed();
        CheckTimes();
    }
    while (!viewers_.empty()) Remove(viewers_.size() - 1);
}

void viewer_loop::TakeArrivals() {
    std::vector<arrival> arrivals;
    std::map<std::string, std::shared_ptr<const stream_frame>> frames;
    {
        std::lock_guard guard(inboxLock_);
        arrivals.swap(arrivals_);
        frames.swap(frames_);
    }
    const clock::time_point now = clock::now();
    for (arrival& a : arrivals) {
        auto viewer = std::make_unique<stream_viewer>(std::move(a.socket), a.request.Key(), std::move(a.head), now);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = viewer->Descriptor();
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, viewer->Descriptor(), &event) != 0) {
            if (gone_) gone_();
            continue;
        }
        viewers_.push_back(served{std::move(viewer), false});
        if (events_.joined) events_.joined(a.request);
        Serve(viewers_.size() - 1, 0);
    }
    for (auto& [key, frame] : frames) {
        const bool watched =
            std::any_of(viewers_.begin(), viewers_.end(), [&](const served& s) { return s.viewer->Key() == key; });
        if (!watched) continue;
        std::shared_ptr<const stream_frame>& slot = newest_[key];
        if (!slot || slot->sequence < frame->sequence) slot = std::move(frame);
    }
}

void viewer_loop::Serve(size_t index, uint32_t events) {
    stream_viewer& viewer = *viewers_[index].viewer;
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !viewer.Drain()) {
        Remove(index);
        return;
    }
    if (!viewer.Flush(clock::now())) {
        Remove(index);
        return;
    }
    UpdateInterest(index);
}

void viewer_loop::Feed() {
    for (size_t i = 0; i < viewers_.size(); ++i) {
        stream_viewer& viewer = *viewers_[i].viewer;
        if (viewer.Busy()) continue;
        auto newest = newest_.find(viewer.Key());
        if (newest == newest_.end() || newest->second->sequence <= viewer.LastSequence()) continue;
        // A frame larger than the bound still goes out, alone.
        const size_t inFlight = BytesInFlight();
        if (inFlight > 0 && inFlight + newest->second->part.size() > limits_.maxBytesInFlight) continue;
        viewer.Send(newest->second, clock::now());
        const size_t count = viewers_.size();
        Serve(i, 0);
        if (viewers_.size() < count) --i;
    }
}

void viewer_loop::CheckTimes() {
    const clock::time_point now = clock::now();
    const auto timeout = std::chrono::milliseconds(limits_.sendTimeoutMs);
    const auto keepAlive = std::chrono::milliseconds(limits_.keepAliveMs);
    for (size_t i = viewers_.size(); i-- > 0;) {
        stream_viewer& viewer = *viewers_[i].viewer;
        if (viewer.Late(now, timeout)) {
            dropped_.fetch_add(1);
            Remove(i);
            continue;
        }
        if (viewer.Busy()) continue;
        viewer.KeepAliveIfQuiet(now, keepAlive);
        if (viewer.Busy()) Serve(i, 0);
    }
}

void viewer_loop::UpdateInterest(size_t index) {
    served& s = viewers_[index];
    const bool wantsRoom = s.viewer->WantsRoom();
    if (wantsRoom == s.wantsRoom) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (wantsRoom ? uint32_t(EPOLLOUT) : 0u);
    event.data.fd = s.viewer->Descriptor();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, s.viewer->Descriptor(), &event) != 0) {
        Remove(index);
        return;
    }
    s.wantsRoom = wantsRoom;
}

void viewer_loop::Remove(size_t index) {
    std::unique_ptr<stream_viewer> viewer = std::move(viewers_[index].viewer);
    viewers_.erase(viewers_.begin() + std::ptrdiff_t(index));
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, viewer->Descriptor(), nullptr);
    const std::string key = viewer->Key();
    viewer.reset(); // closes the connection
    const bool watched =
        std::any_of(viewers_.begin(), viewers_.end(), [&](const served& s) { return s.viewer->Key() == key; });
    if (!watched) newest_.erase(key);
    if (events_.left) events_.left(key);
    if (gone_) gone_();
}

size_t viewer_loop::BytesInFlight() const {
    size_t total = 0;
    for (const served& s : viewers_) total += s.viewer->PendingBytes();
    return total;
}

} // namespace kzsvc
