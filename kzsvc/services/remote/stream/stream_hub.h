#pragma once
// The service's live stream: admits viewers up to the limit and takes their
// connections over from the request path for good; a frame producer and a
// viewer loop, each on a thread of its own, serve them from then on.
#include "kzsvc/services/remote/stream/frame_producer.h"
#include "kzsvc/services/remote/stream/viewer_loop.h"

#include <atomic>
#include <mutex>

namespace kzsvc {

class stream_hub {
public:
    stream_hub();
    ~stream_hub();
    stream_hub(const stream_hub&) = delete;
    stream_hub& operator=(const stream_hub&) = delete;

    // Throws std::system_error when its threads can't be made.
    void Start(const stream_limits& limits, cmlib::CLog* log);
    // Ends every stream.
    void Stop() noexcept;

    // A viewer's place, counted from the moment it is taken.
    class seat {
    public:
        seat() = default;
        seat(seat&& other) noexcept : hub_(std::exchange(other.hub_, nullptr)) {}
        seat& operator=(seat&&) = delete;
        ~seat();
        explicit operator bool() const noexcept { return hub_ != nullptr; }

    private:
        friend class stream_hub;
        explicit seat(stream_hub* hub) : hub_(hub) {}
        stream_hub* hub_ = nullptr;
    };
    // An empty seat when the stream is not running or every seat is taken.
    seat TakeSeat();
    // The viewer now belongs to the stream; head is its answer's start.
    void Admit(seat&& place, std::unique_ptr<viewer_socket> socket, const stream_request& request, std::string head);

private:
    void Release() noexcept { viewers_.fetch_sub(1); }

    std::mutex lock_; // guards running_ and limits_ against Start and Stop
    bool running_ = false;
    stream_limits limits_;
    std::atomic<size_t> viewers_{0};
    frame_producer producer_;
    viewer_loop loop_;
};

// The process's stream.
stream_hub& StreamHub();

} // namespace kzsvc
