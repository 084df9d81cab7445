#pragma once
#include "kzsvc/services/remote/stream/stream_request.h"
#include "kzsvc/services/remote/stream/stream_viewer.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kzsvc {

struct stream_limits {
    uint32_t maxViewers = 8;
    // A frame (or the answer's head) must have gone out whole this long
    // after it was accepted for a viewer, else the viewer is dropped.
    uint32_t sendTimeoutMs = 10000;
    // Accepted and not yet sent, over all viewers; a frame waits for room.
    size_t maxBytesInFlight = size_t(32) << 20;
    uint32_t keepAliveMs = 5000;
};

// The stream viewers' event loop: one thread, non-blocking sockets, epoll.
// It sends each viewer its group's newest frame whenever the viewer is
// ready for one, so no viewer waits for another.
class viewer_loop {
public:
    using clock = std::chrono::steady_clock;
    // Called on the loop's thread as viewers come and go.
    struct group_events {
        std::function<void(const stream_request&)> joined;
        std::function<void(const std::string& key)> left;
    };

    explicit viewer_loop(group_events events);
    ~viewer_loop();
    viewer_loop(const viewer_loop&) = delete;
    viewer_loop& operator=(const viewer_loop&) = delete;

    // Throws std::system_error when the loop can't be made.
    void Start(const stream_limits& limits);
    void Stop() noexcept;

    // From any thread: a viewer to serve, its answer's head still unsent.
    void Add(std::unique_ptr<viewer_socket> socket, const stream_request& request, std::string head);
    // From any thread: the newest frame of a group.
    void Deliver(const std::string& key, std::shared_ptr<const stream_frame> frame);
    // Called on the loop's thread when a viewer has gone.
    void OnViewerGone(std::function<void()> gone) { gone_ = std::move(gone); }

    // Viewers dropped for being late, since the start.
    uint64_t ViewersDropped() const noexcept { return dropped_.load(); }

private:
    struct arrival {
        std::unique_ptr<viewer_socket> socket;
        stream_request request;
        std::string head;
    };
    struct served {
        std::unique_ptr<stream_viewer> viewer;
        bool wantsRoom = false;
        size_t counted = 0; // its part of bytesInFlight_
    };
    void Run();
    void Wake() noexcept;
    void TakeArrivals();
    void Serve(served& s, uint32_t events);
    // Starts the newest frame for every viewer that is ready for one.
    void Feed();
    void CheckTimes();
    void UpdateInterest(served& s);
    // Brings bytesInFlight_ up to date with what s has still to send.
    void Recount(served& s) noexcept;
    // Ends s and its connection; s is gone on return.
    void Remove(served& s);

    group_events events_;
    std::function<void()> gone_;
    stream_limits limits_;
    platform::UniqueFd epoll_;
    platform::UniqueFd wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0};

    std::mutex inboxLock_; // guards arrivals_ and frames_
    std::vector<arrival> arrivals_;
    std::map<std::string, std::shared_ptr<const stream_frame>> frames_;

    // The loop thread's own: the viewers by descriptor, the groups they
    // watch by key, and what all of them have still to send.
    struct group {
        std::shared_ptr<const stream_frame> newest;
        size_t viewers = 0;
    };
    std::unordered_map<int, served> viewers_;
    std::map<std::string, group> groups_;
    size_t bytesInFlight_ = 0;
};

} // namespace kzsvc
